;;; spin.lsp - counts for a long time.
(defun spin (/ i)
  (setq i 0)
  (while (< i 100000000)
    (setq i (1+ i)))
  i)

;; The same loop on one line: it reaches no other line while it runs.
(defun spin1 (/ i)
  (setq i 0)
  (while (< i 100000000) (setq i (1+ i)))
  i)
