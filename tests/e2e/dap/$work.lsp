
((: 2 defun) total (l / sum n)
  ((: 3 setq) sum 0 n 0)
  ((: 4 foreach) x l
    ((: 5 setq) n ((: 5 1+) n))
    ((: 6 setq) sum ((: 6 +) sum x)))
  ((: 7 list) n sum))

((: 9 defun) c:steps (/ r)
  ((: 10 setq) r ((: 10 total) '(1 2 3)))
  ((: 11 princ) ((: 11 strcat) "total " ((: 11 itoa) ((: 11 cadr) r)) " of " ((: 11 itoa) ((: 11 car) r)) "\n"))
  ((: 12 princ)))
