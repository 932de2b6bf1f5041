;;; -*- mode: lisp -*-
;;; CHAMFER-ALL.LSP  chamfers every corner of a polyline by a fixed distance.

(defun ca:vertices (ename)
  (mapcar 'cdr
          (vl-remove-if-not
           (function (lambda (pair) (= (car pair) 10)))
           (entget ename))))

(defun ca:corner (prev this next dist / a b)
  ;; points on both legs at DIST from THIS
  (setq a (polar this (angle this prev) dist)
        b (polar this (angle this next) dist))
  (list a b))

(defun ca:closed-p (ename)
  (= 1 (logand 1 (cdr (assoc 70 (entget ename))))))

(defun c:chamferall (/ ename dist pts out n i prev this next)
  (if (and (setq ename (car (entsel "\nPolyline: ")))
           (= (cdr (assoc 0 (entget ename))) "LWPOLYLINE"))
      (progn
        (initget 6)
        (setq dist (getdist "\nChamfer distance: ")
              pts (ca:vertices ename)
              n (length pts)
              i 0
              out '())
        (if (< n 3)
            (princ "\nNeeds at least three vertices.")
          (progn
            (repeat n
              (setq prev (nth (rem (+ i (1- n)) n) pts)
                    this (nth i pts)
                    next (nth (rem (1+ i) n) pts))
              (if (or (ca:closed-p ename)
                      (and (> i 0) (< i (1- n))))
                  (setq out (append out (ca:corner prev this next dist)))
                (setq out (append out (list this))))
              (setq i (1+ i)))
            (entmake
             (append
              (list '(0 . "LWPOLYLINE") '(100 . "AcDbEntity") '(100 . "AcDbPolyline")
                    (cons 90 (length out))
                    (cons 70 (if (ca:closed-p ename) 1 0)))
              (mapcar (function (lambda (p) (cons 10 p))) out)))
            (entdel ename))))
    (princ "\nNot a lightweight polyline."))
  (princ))
