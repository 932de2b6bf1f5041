;;; COORDS.LSP  Writes point labels and an export file for the surveyor.
(defun co:fmt (pt prec)
  (strcat "E=" (rtos (car pt) 2 prec)
          "  N=" (rtos (cadr pt) 2 prec)
          (if (caddr pt) (strcat "  Z=" (rtos (caddr pt) 2 prec)) "")))

(defun co:label (pt n / txt)
  (setq txt (strcat "P" (itoa n) "  " (co:fmt pt 3)))
  (entmake (list (cons 0 "TEXT") (cons 10 (polar pt (/ pi 4) 1.0))
                 (cons 40 (getvar "TEXTSIZE")) (cons 1 txt) (cons 8 "SURVEY-LABELS")))
  txt)

(defun c:coords (/ pt n lines f path)
  (setq n 1 lines nil)
  (while (setq pt (getpoint (strcat "\nPoint " (itoa n) " <done>: ")))
    (setq lines (cons (co:label pt n) lines)
          n (1+ n)))
  (if lines
    (if (setq path (getfiled "Export points" "" "txt" 1))
        (progn (setq f (open path "w"))
               (foreach l (reverse lines) (write-line l f))
               (close f)
               (princ (strcat "\n" (itoa (length lines)) " points written.")))))
  (princ))

(defun c:coordtable (/ ss i e pts)
  (if (setq ss (ssget '((0 . "POINT"))))
      (progn
        (setq i -1)
        (while (setq e (ssname ss (setq i (1+ i))))
          (setq pts (cons (cdr (assoc 10 (entget e))) pts)))
        (setq pts (vl-sort pts (function (lambda (a b) (< (car a) (car b))))))
        (foreach p pts (princ (strcat "\n" (co:fmt p 2))))))
  (princ))
