;;; doors.lsp - door schedule: each door's leaf area and the total per type.
;;; Try it plain:            (load "examples/doors.lsp") then DOORS
;;; and through the debugger: (load "qv.lsp") (qvdebug "examples/doors.lsp") then DOORS

(setq *doors*
  '(("D01" "single" 900 2100)
    ("D02" "single" 900 2100)
    ("D03" "double" 1800 2100)
    ("D04" "single" 800)                  ; the height was never entered
    ("D05" "sliding" 2400 2100)))

(defun door-area (door / w h)
  (setq w (caddr door)
        h (cadddr door))
  (/ (* w h) 1000000.0))

(defun schedule-line (door)
  (strcat (car door) "  " (cadr door) "  " (rtos (door-area door) 2 2) " m2"))

(defun c:doors (/ total)
  (setq total 0.0)
  (foreach door *doors*
    (princ (strcat (schedule-line door) "\n"))
    (setq total (+ total (door-area door))))
  (princ (strcat "Total: " (rtos total 2 2) " m2\n"))
  (princ))
