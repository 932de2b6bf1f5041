;;; commands.lsp - a command that runs to its end, one that fails at its first call, and
;;; one whose output does not end its line before it fails.
(defun c:fine (/ n)
  (setq n 0)
  (repeat 3
    (setq n (1+ n)))
  (princ (strcat "counted " (itoa n) "\n"))
  (princ))

(defun half (x)
  (/ x 0))

(defun c:glued (/ n)
  (setq n 2)
  (princ (strcat "n=" (itoa n) " two"))
  (half n))
