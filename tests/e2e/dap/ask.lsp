;;; ask.lsp - asks for a name and greets it.
(defun c:greet (/ name)
  (setq name (getstring "\nYour name: "))
  (princ (strcat "\nHello " name))
  (princ))
