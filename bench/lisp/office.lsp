; Lists and strings as office programs use them: records as association lists of 30
; fields built with mapcar and strcat, searched with assoc, their values joined again.
(defun numbers (n / l) (repeat n (setq l (cons n l) n (1- n))) l)
(defun record (keys id) (mapcar '(lambda (k) (list k (strcat k "=" (itoa id)))) keys))
(defun fields (keys rec) (mapcar '(lambda (k) (cadr (assoc k rec))) keys))
(defun office (n / keys total rec)
  (setq keys (mapcar '(lambda (i) (strcat "field-" (itoa i))) (numbers 30))
        total 0)
  (foreach id (numbers n)
    (setq rec (record keys id)
          total (+ total (strlen (apply 'strcat (fields keys rec))))))
  total)
(defun bench () (office 200))
