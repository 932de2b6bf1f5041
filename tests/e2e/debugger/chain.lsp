;;; chain.lsp - the weight of a frame's members; one member lacks its weight per metre.
(defun member-weight (m / len kg)
  (setq len (cadr m)
        kg (caddr m))
  (* len kg))

(defun frame-weight (members / total)
  (setq total 0)
  (foreach m members
    (setq total (+ total (member-weight m))))
  total)

(defun c:frame (/ members)
  (setq members '(("B1" 4.5 30.7) ("B2" 6.0 30.7) ("C1" 3.2)))
  (princ (strcat "weight: " (rtos (frame-weight members) 2 1) " kg"))
  (princ))

(defun fact (n)
  (if (< n 2)
    1
    (* n (fact (1- n)))))
