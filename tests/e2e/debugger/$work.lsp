
((: 2 defun) tally (sizes / counts entry)
  ((: 3 foreach) s sizes
    ((: 4 if) ((: 4 setq) entry ((: 4 assoc) s counts))
      ((: 5 setq) counts ((: 5 subst) ((: 5 cons) s ((: 5 1+) ((: 5 cdr) entry))) entry counts))
      ((: 6 setq) counts ((: 6 cons) ((: 6 cons) s 1) counts))))
  ((: 7 reverse) counts))

((: 9 defun) show-tally (counts)
  ((: 10 foreach) c counts
    ((: 11 princ) ((: 11 strcat) ((: 11 itoa) ((: 11 car) c)) " x " ((: 11 itoa) ((: 11 cdr) c)) "\n")))
  ((: 12 princ)))

((: 14 defun) warn-empty (what)
  ((: 15 princ) ((: 15 strcat) "nothing to count in " what "\n")))

((: 17 defun) c:tally (/ sizes)
  ((: 18 setq) sizes '(600 900 600))
  ((: 19 if) sizes
    ((: 20 show-tally) ((: 20 tally) sizes))
    ((: 21 warn-empty) "the cut list")))
