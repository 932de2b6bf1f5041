;; OFFSETBOTH.LSP -- offsets a polyline to both sides
;; Four-space indentation.

(defun ob:offset-both (ename dist / obj left right)
    (setq obj (vlax-ename->vla-object ename))
    (setq left (vl-catch-all-apply 'vla-offset (list obj dist)))
    (setq right (vl-catch-all-apply 'vla-offset (list obj (- dist))))
    (cond
        ((vl-catch-all-error-p left)
            (princ (strcat "\nOffset failed: " (vl-catch-all-error-message left)))
            nil)
        ((vl-catch-all-error-p right)
            (princ (strcat "\nOffset failed: " (vl-catch-all-error-message right)))
            nil)
        (T
            (list left right))))

(defun c:offsetboth (/ *error* oldecho dist sel)
    (defun *error* (msg)
        (if oldecho (setvar "CMDECHO" oldecho))
        (if (not (member msg '("Function cancelled" "quit / exit abort")))
            (princ (strcat "\nError: " msg)))
        (princ))
    (setq oldecho (getvar "CMDECHO"))
    (setvar "CMDECHO" 0)
    (initget 7)
    (setq dist (getdist "\nOffset distance: "))
    (while (setq sel (entsel "\nSelect polyline <exit>: "))
        (if (member (cdr (assoc 0 (entget (car sel)))) '("LWPOLYLINE" "POLYLINE" "LINE" "ARC"))
            (ob:offset-both (car sel) dist)
            (princ "\nThat is not a line, arc or polyline.")))
    (setvar "CMDECHO" oldecho)
    (princ))
