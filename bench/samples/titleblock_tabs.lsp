;;; TITLEBLK.LSP - fills in the title block attributes
;;; Indented with tabs, as our old editor did.

(defun tb:set-attrib (blk tag value / ent data done)
	(setq ent (entnext blk) done nil)
	(while (and ent (not done))
		(setq data (entget ent))
		(cond
			((= (cdr (assoc 0 data)) "SEQEND")
				(setq done T))
			((and (= (cdr (assoc 0 data)) "ATTRIB")
			      (= (strcase (cdr (assoc 2 data))) (strcase tag)))
				(setq data (subst (cons 1 value) (assoc 1 data) data))
				(entmod data)
				(entupd blk)
				(setq done T)))
		(setq ent (entnext ent)))
	done)

(defun tb:today (/ d)
	(setq d (rtos (getvar "CDATE") 2 0))
	(strcat (substr d 7 2) "." (substr d 5 2) "." (substr d 1 4)))

(defun c:titleblock (/ ss blk who)
	(setq ss (ssget "_X" (list (cons 0 "INSERT") (cons 2 "TITLE*") (cons 410 (getvar "CTAB")))))
	(if (null ss)
		(princ "\nNo title block on this layout.")
		(progn
			(setq blk (ssname ss 0))
			(setq who (getstring T "\nDrawn by: "))
			(tb:set-attrib blk "DRAWN" who)
			(tb:set-attrib blk "DATE" (tb:today))
			(tb:set-attrib blk "SCALE" (strcat "1:" (rtos (/ 1.0 (getvar "CANNOSCALEVALUE")) 2 0)))
			(princ "\nTitle block updated.")))
	(princ))
