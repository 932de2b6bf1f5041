;;; LAYERS.LSP -- office layer standards
;;; Creates the standard layers and freezes the scratch ones.
;;; Load with (load "layers") and run LAYSTD.

(defun lay:make (name color ltype / ent)
  (if (not (tblsearch "LAYER" name))
    (entmake
      (list '(0 . "LAYER")
            '(100 . "AcDbSymbolTableRecord")
            '(100 . "AcDbLayerTableRecord")
            (cons 2 name)
            '(70 . 0)
            (cons 62 color)
            (cons 6 ltype)))
    (progn
      (setq ent (entget (tblobjname "LAYER" name)))
      (setq ent (subst (cons 62 color) (assoc 62 ent) ent))
      (entmod ent)))
  name)

(defun lay:standards ()
  '(("A-WALL" 1 "CONTINUOUS")
    ("A-DOOR" 3 "CONTINUOUS")
    ("A-GLAZ" 4 "CONTINUOUS")
    ("A-ANNO-DIMS" 2 "CONTINUOUS")
    ("A-ANNO-TEXT" 7 "CONTINUOUS")
    ("S-GRID" 8 "CENTER")
    ("M-HVAC" 5 "HIDDEN")))

(defun c:laystd (/ count item)
  (setq count 0)
  (foreach item (lay:standards)
    (if (tblsearch "LTYPE" (caddr item))
      (progn
        (lay:make (car item) (cadr item) (caddr item))
        (setq count (1+ count)))
      (princ (strcat "\nMissing linetype " (caddr item) " for layer " (car item)))))
  (princ (strcat "\n" (itoa count) " layers checked."))
  (princ))

(defun c:layfrz (/ lay)
  ;; freeze every layer whose name starts with TMP or X-
  (setq lay (tblnext "LAYER" T))
  (while lay
    (if (or (wcmatch (cdr (assoc 2 lay)) "TMP*")
            (wcmatch (cdr (assoc 2 lay)) "X-*"))
      (command "_.-LAYER" "_F" (cdr (assoc 2 lay)) ""))
    (setq lay (tblnext "LAYER")))
  (princ))

(princ "\nLAYSTD and LAYFRZ loaded.")
(princ)
