;;; defunq.lsp - functions defined with defun-q: their parameter lists stay unmarked.
(defun-q greet (who) (princ (strcat "hello " who "\n")))
(defun-q ready () (princ "ready\n"))
