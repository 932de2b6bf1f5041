;;; bom.lsp - bill of materials from a cut list: parses "MARK;PROFILE;LENGTH;COUNT" rows,
;;; groups them by profile, totals the lengths and prints a sorted schedule.

(setq *bom-rows*
  '("B1;HEA200;6000;2"
    "B2;HEA200;4500;1"
    "C1;HEB240;3200;4"
    "B3;IPE300;7200;2"
    "C2;HEB240;3200;2"
    "P1;RHS100x5;2400;6"))

;; Splits text at every occurrence of the one-character separator sep.
(defun split (text sep / parts start i)
  (setq parts nil start 1 i 1)
  (while (<= i (strlen text))
    (if (= (substr text i 1) sep)
      (setq parts (cons (substr text start (- i start)) parts)
            start (1+ i)))
    (setq i (1+ i)))
  (reverse (cons (substr text start) parts)))

;; A row as (MARK PROFILE LENGTH COUNT) with numbers as numbers.
(defun parse-row (row / f)
  (setq f (split row ";"))
  (list (car f) (cadr f) (atoi (caddr f)) (atoi (cadddr f))))

;; Adds n to the value of key in an association list.
(defun add-to (key n alist / old)
  (if (setq old (assoc key alist))
    (subst (cons key (+ (cdr old) n)) old alist)
    (append alist (list (cons key n)))))

;; Insertion sort of strings, A to Z.
(defun sort-names (names / sorted)
  (foreach n names
    (setq sorted (insert-name n sorted)))
  sorted)

(defun insert-name (n sorted)
  (cond ((null sorted) (list n))
        ((< n (car sorted)) (cons n sorted))
        (T (cons (car sorted) (insert-name n (cdr sorted))))))

(defun pad (text width)
  (while (< (strlen text) width) (setq text (strcat text " ")))
  text)

(defun c:bom (/ rows totals pieces)
  (setq rows (mapcar (function parse-row) *bom-rows*))
  (foreach r rows
    (setq totals (add-to (cadr r) (* (caddr r) (cadddr r)) totals)
          pieces (add-to (cadr r) (cadddr r) pieces)))
  (princ "Profile     pieces  metres\n")
  (foreach p (sort-names (mapcar 'car totals))
    (princ (strcat (pad p 12)
                   (pad (itoa (cdr (assoc p pieces))) 8)
                   (rtos (/ (cdr (assoc p totals)) 1000.0) 2 1)
                   "\n")))
  (princ (strcat "Total metres: "
                 (rtos (/ (apply '+ (mapcar (function (lambda (x) (cdr x))) totals)) 1000.0) 2 1)
                 "\n"))
  (princ))
