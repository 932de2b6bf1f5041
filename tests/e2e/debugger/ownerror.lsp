;;; ownerror.lsp - a command with an error handler of its own, set and put back the usual
;;; way, and a plain helper it calls.
(defun scale-error (msg)
  (princ (strcat "scale failed: " msg "\n"))
  (setq *error* old-error)
  (princ))

(defun scaled (pair factor)
  (cons (car pair) (* factor (cdr pair))))

(defun c:scale (/ items)
  (setq old-error *error*
        *error* scale-error)
  (setq items '(("a" . 2) ("b" . "3") ("c" . 4)))
  (foreach it items
    (print (scaled it 10)))
  (setq *error* old-error)
  (princ))
