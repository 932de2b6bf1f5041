(defun c:zz () (command "_.ZOOM" "_E") (princ)) (defun c:ra () (command "_.REGENALL") (princ)) (defun c:pu () (repeat 3 (command "_.-PURGE" "_A" "*" "_N")) (princ "\nPurged.") (princ))
