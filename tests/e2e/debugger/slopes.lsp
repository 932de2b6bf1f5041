;;; slopes.lsp - works out the slope of each angle while it loads.
(defun tan-of (a)
  (if (= a 0) 0 (/ (sin a) (cos a))))

(defun slope (rad / inv)
  (setq inv (/ 1 (tan-of rad)))
  inv)

(setq count 0)
(repeat 3 (setq count (1+ count)))
(setq angles '(0.5 0.0))
(foreach a angles
  (princ (slope a))
  (princ "\n"))
(princ "done\n")
