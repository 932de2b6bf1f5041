;;; naming.lsp - checks layer names against the office standard: DISCIPLINE-ELEMENT-STATUS,
;;; with a known discipline, a status of N, E or D, and upper case only.

(setq *disciplines* '(("A" . "architecture") ("S" . "structure") ("M" . "mechanical")
                      ("E" . "electrical")))
(setq *layers* (list "A-WALL-N" "S-BEAM-E" "a-door-n" "M-DUCT" "X-GRID-N" "E-LIGHT-D"
                     "A-WALL-N"))

(defun fields (name / out cur i c)
  (setq out nil cur "" i 0)
  (repeat (strlen name)
    (setq i (1+ i)
          c (substr name i 1))
    (if (= c "-")
      (setq out (cons cur out) cur "")
      (setq cur (strcat cur c))))
  (reverse (cons cur out)))

;; Each check takes the fields and gives a complaint or nil.
(defun check-count (f)
  (if (/= (length f) 3) (strcat "has " (itoa (length f)) " fields, not 3")))

(defun check-discipline (f)
  (if (not (assoc (car f) *disciplines*)) (strcat "unknown discipline " (car f))))

(defun check-status (f)
  (cond ((< (length f) 3) nil)
        ((member (caddr f) '("N" "E" "D")) nil)
        (T (strcat "bad status " (caddr f)))))

(setq *checks* '(check-count check-discipline check-status))

(defun check-name (name / f found)
  (setq f (fields name))
  (if (/= name (strcase name))
    (setq found (list "not in upper case"))
    (foreach c *checks*
      (setq found (append found (if (setq c (apply c (list f))) (list c))))))
  found)

(defun unique (l / out)
  (foreach x l (if (not (member x out)) (setq out (cons x out))))
  (reverse out))

(defun describe (name / d)
  (setq d (cdr (assoc (substr name 1 1) *disciplines*)))
  (if d (strcat name " (" d ")") name))

(defun c:naming (/ bad good problems)
  (foreach name (unique *layers*)
    (setq problems (check-name name))
    (cond (problems
           (setq bad (1+ (if bad bad 0)))
           (princ (strcat (describe name) ": "))
           (princ (car problems))
           (mapcar '(lambda (p) (princ (strcat "; " p))) (cdr problems))
           (terpri))
          (T (setq good (cons name good)))))
  (princ (strcat (itoa (length good)) " good: "))
  (prin1 (reverse good))
  (terpri)
  (princ (strcat (itoa bad) " to fix\n"))
  (princ))
