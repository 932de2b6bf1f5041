;;; A small program of the dialect, for the console sessions (Linux and Windows alike).
;| Inline comments,
   over lines |;
(defun average (lst / total)
  (setq total 0)
  (foreach x lst (setq total (+ total x)))
  (/ (float total) (length lst)))

(defun report (name lst)
  (princ (strcat name ": " (rtos (average lst) 2 3) "\n"))
  (princ))

(defun write-numbers (path lst / f)
  (setq f (open path "w"))
  (foreach x lst (write-line (itoa x) f))
  (close f)
  path)

(defun read-numbers (path / f line out)
  (setq f (open path "r"))
  (while (setq line (read-line f)) (setq out (cons (atoi line) out)))
  (close f)
  (reverse out))
