;;; badhandler.lsp - a command whose own error handler fails in its turn.
(defun c:tidy (/ *error*)
  (defun *error* (msg)
    (princ (strcat "\ntidy failed: " msg))
    (restore-settings))
  (princ "\ntidying")
  (/ 1 0))
