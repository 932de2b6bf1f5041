;;; loads.lsp - works out shares while it loads; the last size is zero.
(defun share (total n / part)
  (setq part (/ total n))
  part)

(setq shares nil)
(foreach n '(4 0)
  (setq shares (cons (share 100 n) shares)))
(princ shares)
