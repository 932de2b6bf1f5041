;; PLOTALL.LSP -- plots every layout to PDF.  Mixed tabs and spaces, as it grew over the years.
(defun pa:layouts (/ result)
  (foreach name (layoutlist)
	(if (not (wcmatch (strcase name) "*TEMPLATE*"))
	    (setq result (cons name result))))
  (reverse result))

(defun pa:plot (layout folder / pdf)
    (setq pdf (strcat folder "\\" (vl-filename-base (getvar "DWGNAME")) "-" layout ".pdf"))
    (command "_.-PLOT" "_Y" layout "DWG To PDF.pc3" "ISO full bleed A1 (841.00 x 594.00 MM)"
	     "_M" "_L" "_N" "_E" "1:1" "_C" "_Y" "monochrome.ctb" "_Y" "_N" "_N" "_N"
	     pdf "_N" "_Y")
    pdf)

(defun c:plotall (/ folder done)
	(setq folder (getvar "DWGPREFIX"))
	(setvar "CMDECHO" 0)
	(foreach lay (pa:layouts)
		(setq done (cons (pa:plot lay folder) done))
		(princ (strcat "\nPlotted " lay)))
	(setvar "CMDECHO" 1)
	(if done
	    (alert (strcat (itoa (length done)) " PDF files in\n" folder))
	    (alert "Nothing to plot."))
	(princ))
