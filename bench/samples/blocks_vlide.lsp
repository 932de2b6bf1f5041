;;; BLOCKCOUNT.LSP
;;; Counts block references in the drawing and writes a table to a CSV file.
;;; Formatted by the Visual LISP editor: closing parentheses on their own lines.

(vl-load-com)

(defun bc:count-blocks (/ ss i ename name counts pair)
  (setq counts nil)
  (if (setq ss (ssget "_X" '((0 . "INSERT"))))
    (progn
      (setq i 0)
      (repeat (sslength ss)
        (setq ename (ssname ss i)
              name  (cdr (assoc 2 (entget ename)))
        )
        (if (setq pair (assoc name counts))
          (setq counts (subst (cons name (1+ (cdr pair))) pair counts))
          (setq counts (cons (cons name 1) counts))
        )
        (setq i (1+ i))
      )
    )
  )
  (vl-sort counts '(lambda (a b) (< (car a) (car b))))
)

(defun bc:write-csv (path counts / f)
  (if (setq f (open path "w"))
    (progn
      (write-line "Block,Count" f)
      (foreach pair counts
        (write-line (strcat (car pair) "," (itoa (cdr pair))) f)
      )
      (close f)
      T
    )
    (progn
      (alert (strcat "Cannot write " path))
      nil
    )
  )
)

(defun c:blockcount (/ counts path)
  (setq counts (bc:count-blocks))
  (if counts
    (progn
      (setq path (getfiled "Save block counts" (getvar "DWGPREFIX") "csv" 1))
      (if (and path (bc:write-csv path counts))
        (princ (strcat "\nWrote " (itoa (length counts)) " block names to " path))
      )
    )
    (princ "\nNo block references found.")
  )
  (princ)
)
