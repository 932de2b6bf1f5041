;;; unbalanced.lsp - a parenthesis missing at the end of a line.
(defun area (w h)
  (* w h)

(defun c:area ()
  (princ (area 2 3))
  (princ))
