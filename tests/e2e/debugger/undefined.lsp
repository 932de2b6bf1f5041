;;; undefined.lsp - calls a function that was never loaded.
(defun c:undefined ()
  (princ "before\n")
  (draw-frame 10 (princ "arguments are not evaluated\n"))
  (princ "after\n"))

(defun c:nested ()
  (princ "nested\n")
  (draw-frame (frame-size)))

(defun c:undefined2 ()
  (princ "fine\n")
  (princ "to the end\n")
  (princ))

(defun c:either (/ x)
  (if x (draw-frame) (frame-size)))
