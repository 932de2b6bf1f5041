(defun : (n f) f)
((: 1 defun) sq (x) ((: 1 *) x x))
((: 2 setq) a (sq 5))
((: 3 mapcar) '(lambda (x) (strcat x "!")) '("a" "b"))
