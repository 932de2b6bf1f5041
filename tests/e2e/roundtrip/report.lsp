;;; report.lsp - writes a room list to a CSV file, reads it back and prints the areas per
;;; storey with a grand total.

(setq *rooms*
  '(("0.01" "Entrance" 0 4.2 3.1)
    ("0.02" "Office" 0 5.0 4.0)
    ("1.01" "Meeting" 1 6.3 4.5)
    ("1.02" "Kitchen" 1 3.0 2.5)
    ("1.03" "Store" 1 2.0 1.5)))

(defun csv-line (room)
  (strcat (car room) "," (cadr room) "," (itoa (caddr room)) ","
          (rtos (* (nth 3 room) (nth 4 room)) 2 2)))

(defun write-rooms (path / f)
  (setq f (open path "w"))
  (write-line "number,name,storey,area" f)
  (foreach r *rooms* (write-line (csv-line r) f))
  (close f)
  path)

(defun comma-fields (s / out i)
  (setq out nil)
  (while (setq i (find-char "," s))
    (setq out (cons (substr s 1 (1- i)) out)
          s (substr s (1+ i))))
  (reverse (cons s out)))

(defun find-char (c s / i n hit)
  (setq i 1 n (strlen s))
  (while (and (not hit) (<= i n))
    (if (= (substr s i 1) c) (setq hit i) (setq i (1+ i))))
  hit)

(defun read-rooms (path / f line rows)
  (setq f (open path "r"))
  (read-line f)                          ; the header
  (while (setq line (read-line f))
    (setq rows (cons (comma-fields line) rows)))
  (close f)
  (reverse rows))

(defun c:report (/ rows storeys total)
  (write-rooms "rooms.csv")
  (setq rows (read-rooms "rooms.csv") total 0.0)
  (foreach r rows
    (setq storeys (if (assoc (caddr r) storeys)
                    (subst (cons (caddr r) (+ (atof (cadddr r)) (cdr (assoc (caddr r) storeys))))
                           (assoc (caddr r) storeys) storeys)
                    (cons (cons (caddr r) (atof (cadddr r))) storeys))
          total (+ total (atof (cadddr r)))))
  (foreach s (reverse storeys)
    (princ (strcat "storey " (car s) ": " (rtos (cdr s) 2 2) " m2\n")))
  (princ (strcat "total: " (rtos total 2 2) " m2 in " (itoa (length rows)) " rooms\n"))
  (princ))
