;;; caught.lsp - a program that catches an error of its own and goes on.
(defun ratio (x) (/ 10 x))

(defun safe-ratio (x / r)
  (setq r (vl-catch-all-apply 'ratio (list x)))
  (if (vl-catch-all-error-p r) 0 r))

(defun report (v)
  (princ (strcat "ratio: " (itoa v)))
  (qvstack)
  (princ))

(defun c:caught ()
  (report (safe-ratio 0)))
