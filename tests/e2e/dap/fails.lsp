;;; fails.lsp - divides by each size; a zero fails.
(defun share (total n)
  (/ total n))

(defun c:shares (/ r)
  (foreach n '(4 2 0 5)
    (setq r (cons (share 100 n) r)))
  (princ r)
  (princ))
