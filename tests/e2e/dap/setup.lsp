;;; setup.lsp - its load reads a table, then calls a function it never defines.
(setq sizes (list 600 900))
(setq total (apply '+ sizes))
(read-table "sizes.csv")

(defun c:after () (princ "the command ran") (princ))
