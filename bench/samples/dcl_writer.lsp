;;; PICKSCALE.LSP -- asks for a drawing scale in a dialog written on the fly.
;;; The dialog text lives in strings, some of them over several lines.

(defun ps:write-dcl (path / f)
  (setq f (open path "w"))
  (write-line "pickscale : dialog {
  label = \"Drawing scale\";
  : popup_list { key = \"scale\"; width = 20; }
  : row {
    : button { key = \"accept\"; label = \"OK\"; is_default = true; }
    : button { key = \"cancel\"; label = \"Cancel\"; is_cancel = true; }
  }
}" f)
  (close f)
  path)

(setq ps:*scales* '("1:1" "1:2" "1:5" "1:10" "1:20" "1:50" "1:100" "1:200" "1:500"))

(defun ps:help ()
  (alert "Pick a scale from the list.
The scale sets DIMSCALE and LTSCALE,
and (if you agree) the annotation scale too."))

(defun c:pickscale (/ dcl id pick scale)
  (setq dcl (ps:write-dcl (vl-filename-mktemp "ps.dcl")))
  (setq id (load_dialog dcl))
  (if (not (new_dialog "pickscale" id))
    (progn
      (princ "\nCannot open the dialog.")
      (exit)))
  (start_list "scale")
  (mapcar 'add_list ps:*scales*)
  (end_list)
  (set_tile "scale" "4")
  (action_tile "accept" "(setq pick (get_tile \"scale\")) (done_dialog 1)")
  (action_tile "cancel" "(done_dialog 0)")
  (if (= (start_dialog) 1)
    (progn
      (setq scale (nth (atoi pick) ps:*scales*))
      (setq scale (atof (substr scale 3)))
      (setvar "DIMSCALE" scale)
      (setvar "LTSCALE" (* 0.5 scale))
      (princ (strcat "\nScale set to 1:" (rtos scale 2 0) "."))))
  (unload_dialog id)
  (vl-file-delete dcl)
  (princ))
