;;; steps.lsp - a loop in a function whose caller goes on after it.
(defun total (l / sum n)
  (setq sum 0 n 0)
  (foreach x l
    (setq n (1+ n))
    (setq sum (+ sum x)))
  (list n sum))

(defun c:steps (/ r)
  (setq r (total '(1 2 3)))
  (princ (strcat "total " (itoa (cadr r)) " of " (itoa (car r)) "\n"))
  (princ))
