;;; qv-dap.el --- debug LISP files of the CAD dialect with qv dap, in dap-mode  -*- lexical-binding: t -*-

;; Load it from your init file, after dap-mode:
;;   (load "/path/to/qv-dap.el")
;; Then M-x dap-debug in a .lsp buffer offers the two templates below; `qv' must be on
;; the PATH (or set `qv-dap-command').

;;; Code:

(require 'dap-mode)

(defvar qv-dap-command '("qv" "dap")
  "The program and arguments that start the debug adapter.")

(dap-register-debug-provider
 "qv"
 (lambda (conf)
   (plist-put conf :dap-server-path qv-dap-command)
   ;; The file to debug: the buffer's, unless the template names one.
   (unless (plist-get conf :program)
     (plist-put conf :program (buffer-file-name)))
   (when (and (equal (plist-get conf :request) "attach")
              (not (plist-get conf :token)))
     (plist-put conf :token (read-string "Token qvserve printed: ")))
   conf))

(dap-register-debug-template
 "qv: debug LISP in the console"
 (list :type "qv" :request "launch" :name "qv: debug LISP in the console"
       :command "(c:main)"))

(dap-register-debug-template
 "qv: attach to the CAD host"
 (list :type "qv" :request "attach" :name "qv: attach to the CAD host"
       :port 7726))

(provide 'qv-dap)
;;; qv-dap.el ends here
