;;; spin.lsp - counts for a long time.
(defun spin (/ i)
  (setq i 0)
  (while (< i 100000000)
    (setq i (1+ i)))
  i)
