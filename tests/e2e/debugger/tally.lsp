;;; tally.lsp - counts the pieces of each length in a cut list.
(defun tally (sizes / counts entry)
  (foreach s sizes
    (if (setq entry (assoc s counts))
      (setq counts (subst (cons s (1+ (cdr entry))) entry counts))
      (setq counts (cons (cons s 1) counts))))
  (reverse counts))

(defun show-tally (counts)
  (foreach c counts
    (princ (strcat (itoa (car c)) " x " (itoa (cdr c)) "\n")))
  (princ))

(defun warn-empty (what)
  (princ (strcat "nothing to count in " what "\n")))

(defun c:tally (/ sizes)
  (setq sizes '(600 900 600))
  (if sizes
    (show-tally (tally sizes))
    (warn-empty "the cut list")))
