;|
  ROOMTAG.LSP
  Tags closed polylines with their area in square metres.
  History:
    2019-03-01  first version (for the Hansen project)
    2021-11-15  rounds to two decimals; skips open polylines
|;

;;; ------------------------------------------------------------------
;;; Helpers
;;; ------------------------------------------------------------------

;; Area of a closed polyline, in drawing units squared
(defun rt:area (ename / obj)
  (setq obj (vlax-ename->vla-object ename))
  (vla-get-area obj))                   ; square units

;; Centre of the bounding box, good enough for a tag
(defun rt:centre (ename / obj lo hi)
  (setq obj (vlax-ename->vla-object ename))
  (vla-getboundingbox obj 'lo 'hi)
  (setq lo (vlax-safearray->list lo)
        hi (vlax-safearray->list hi))
  (mapcar '(lambda (a b) (/ (+ a b) 2.0)) lo hi))

;;; ------------------------------------------------------------------
;;; Command
;;; ------------------------------------------------------------------

(defun c:roomtag (/ ss i ename closed area ht)
  (setq ht (getvar "TEXTSIZE"))         ; current text height
  (if (setq ss (ssget '((0 . "LWPOLYLINE"))))
    (progn
      (setq i 0)
      (repeat (sslength ss)
        (setq ename (ssname ss i))
        ;; bit 1 of group 70 marks a closed polyline
        (setq closed (= 1 (logand 1 (cdr (assoc 70 (entget ename))))))
        (if closed
          (progn
            (setq area (/ (rt:area ename) 1000000.0)) ; mm2 -> m2
            (entmake (list '(0 . "TEXT")
                           (cons 10 (rt:centre ename))
                           (cons 40 ht)
                           (cons 1 (strcat (rtos area 2 2) " m2"))
                           '(72 . 1) ;|centred|; '(73 . 2)
                           (cons 11 (rt:centre ename)))))
          (princ "\nSkipped an open polyline."))
        (setq i (1+ i)))))
  (princ))
