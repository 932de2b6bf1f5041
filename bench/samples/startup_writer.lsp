;;; MKSTARTUP.LSP -- writes the office start-up file for a new project folder.
;;; The LISP that the start-up file holds is kept here as text.

(setq ms:*header* ";;; Project start-up file -- written by MKSTARTUP, do not edit by hand
")

(setq ms:*body* "(defun s::startup ()
  (setvar \"CMDECHO\" 0)
  (if (findfile \"project.lsp\")
    (load \"project.lsp\"))
  (princ \"\\nProject settings loaded.\")
  (princ))
")

(defun ms:write (folder / path f)
  (setq path (strcat folder "\\acaddoc.lsp"))
  (if (findfile path)
    (progn
      (initget "Yes No")
      (if (/= (getkword (strcat "\n" path " exists. Overwrite? [Yes/No] <No>: ")) "Yes")
        (setq path nil))))
  (if path
    (progn
      (setq f (open path "w"))
      (princ ms:*header* f)
      (princ ms:*body* f)
      (close f)
      (princ (strcat "\nWrote " path)))
    (princ "\nNothing written."))
  (princ))

(defun c:mkstartup (/ folder)
  (setq folder (getvar "DWGPREFIX"))
  (if (= (strlen folder) 0)
    (princ "\nSave the drawing first.")
    (ms:write (substr folder 1 (1- (strlen folder)))))
  (princ))
