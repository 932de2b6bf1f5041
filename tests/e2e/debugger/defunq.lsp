;;; defunq.lsp - a function defined with defun-q, which the work file cannot keep whole.
(defun-q greet (who) (princ (strcat "hello " who "\n")))
(defun-q ready () (princ "ready\n"))
