;;; emacs_dap_test.el --- Emacs's dap-mode debugs through editors/emacs/qv-dap.el  -*- lexical-binding: t -*-

;; emacs --batch -l emacs_dap_test.el SOURCE_DIR QV ICAD WORK_DIR
;; Launches tally.lsp in the console with the configuration users paste, stops at a
;; breakpoint, reads the stopped frame, takes the breakpoint away, goes on to the end and
;; checks the program's output. Exits 0 when all holds, 1 when not, 77 without dap-mode.

(package-initialize)
(unless (require 'dap-mode nil t)
  (message "dap-mode is not installed")
  (kill-emacs 77))

(let* ((args command-line-args-left)
       (source (nth 0 args))
       (qv (nth 1 args))
       (icad (nth 2 args))
       (work (nth 3 args))
       (program (expand-file-name "tests/e2e/debugger/tally.lsp" source))
       (stopped nil)
       (ended nil)
       (failures nil))
  (setq command-line-args-left nil
        dap-breakpoints-file (expand-file-name "breakpoints" work)
        dap-exception-breakpoints nil)
  (load (expand-file-name "editors/emacs/qv-dap.el" source) nil t)
  (setq qv-dap-command (list qv "dap"))
  (cl-flet ((check (what ok) (unless ok (push what failures)))
            (wait-for (test)
              (let ((n 0))
                (while (and (not (funcall test)) (< n 200))
                  (accept-process-output nil 0.1)
                  (setq n (1+ n))))))
    (add-hook 'dap-stopped-hook (lambda (session) (setq stopped session)))
    (add-hook 'dap-terminated-hook (lambda (_) (setq ended t)))
    (find-file program)
    (goto-char (point-min))
    (forward-line 3)
    (dap-breakpoint-toggle)
    (dap-debug (list :type "qv" :request "launch" :name "tally"
                     :command "tally" :icad icad :cwd work))
    (wait-for (lambda () stopped))
    (check "stopped at the breakpoint" stopped)
    (when stopped
      (wait-for (lambda () (dap--debug-session-active-frame stopped)))
      (let ((frame (dap--debug-session-active-frame stopped)))
        (check "the frame is TALLY's" (equal (and frame (gethash "name" frame)) "TALLY"))
        (check "at line 4" (equal (and frame (gethash "line" frame)) 4)))
      (with-current-buffer (find-buffer-visiting program)
        (goto-char (point-min))
        (forward-line 3)
        (dap-breakpoint-toggle))
      (accept-process-output nil 0.5)
      (dap-continue stopped 1)
      (wait-for (lambda () ended))
      (check "the session ended" ended)
      (check "the program's output came"
             (equal (with-current-buffer (dap--debug-session-output-buffer stopped)
                      (buffer-string))
                    "600 x 2\n900 x 1\n")))
    (dolist (f (reverse failures)) (message "FAILED: %s" f))
    (kill-emacs (if failures 1 0))))
