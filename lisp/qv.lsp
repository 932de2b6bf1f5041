;;; qv.lsp - the LISP side of the qv debugger.
;;;
;;; Load it once, after the qv application:  (load "qv.lsp")
;;;
;;;   (qvdebug "FILE")  or the command QVDEBUG
;;;        writes the work file of FILE with qvload, loads it, and remembers FILE.
;;;        From then on an error in the program shows, after "; error: MESSAGE", the
;;;        last call reached as FILE:LINE: TEXT and the lines reached before it.
;;;   (qvtrace T) / (qvtrace nil)   print FILE:LINE: TEXT for every call reached
;;;   (qvbreak LINE)                stop when the program arrives at LINE; (qvbreak nil)
;;;                                 clears every breakpoint
;;;   (qvcover)                     list the lines with calls that were never reached
;;;   (qvhits LINE)                 how many times the program arrived at LINE
;;;
;;; In the work file every call (f x) on line N reads ((: N f) x): the function `:` below
;;; is called with N and the value of f before the call, and returns the function to call.
;;;
;;; Plain core LISP only, so that the file runs in the CAD host as it is. Every name of
;;; its own begins with "qv", and the parameters and locals of the functions that run
;;; while the program runs begin with "qv:": the dialect's scoping is dynamic, and a
;;; program's own variables must look the same from a breakpoint as they do without the
;;; debugger.

;;; ---------------------------------------------------------------- state

(setq qv:file nil        ; the source being debugged, as given to qvdebug
      qv:src nil         ; its lines, first line first
      qv:calls nil       ; (LINE . WORKTEXT) for each line with calls, in order
      qv:line 0          ; the line of the last call reached, 0 when none
      qv:trail nil       ; lines arrived at, most recent first (qv:line first)
      qv:tn 0            ; length of qv:trail
      qv:tracing nil
      qv:breaks nil      ; breakpoint lines, ascending
      qv:user-error nil  ; the program's own *error*, called from qv:wrap
      qv:set-error nil   ; what the debugger last put in *error*
)

;; What `function` stands for, to recognise it in the marker.
(setq qv:function function)

;;; ---------------------------------------------------------------- the marker

;; (: LINE F) runs before every marked call and returns what the call applies. It is one
;; of two functions: qv:lean while nothing is traced and no breakpoint is set, qv:full
;; otherwise (see qv:choose), so that a plain run pays for the bookkeeping alone.
;;
;; The program "arrives" at a line when a call there follows a call on another line: the
;; arrival goes on the trail, counts as a hit of the line, and is where a breakpoint stops.
(defun qv:lean (qv:ln qv:fn)
  ;; Every evaluation here is paid for on every call or arrival: the arrival is one cond
  ;; clause, and the scratch variable qv:c is global (a local would be bound and restored
  ;; on every call).
  (cond
    ((/= qv:ln qv:line)
     (setq qv:line qv:ln
           qv:trail (cons qv:ln qv:trail)
           qv:tn (1+ qv:tn)
           qv:c (read (strcat "qv:h" (itoa qv:ln))))
     (set qv:c (1+ (cond ((eval qv:c)) (0))))
     ;; The trail is cut back to its last 9 lines only now and then: the cut costs little.
     (if (> qv:tn 250) (setq qv:trail (qv:first 9 qv:trail) qv:tn 9))
     (or (eq *error* qv:set-error) (qv:adopt))))
  ;; ((: 1 function) ((: 1 lambda) (x) ...)): the marked lambda is a call that makes the
  ;; function, so `function` must let its argument be evaluated.
  (if (eq qv:fn qv:function) qv:identity qv:fn))

(defun qv:full (qv:ln qv:fn / qv:new)
  (if qv:tracing (qv:say qv:ln))
  (setq qv:new (/= qv:ln qv:line)
        qv:fn (qv:lean qv:ln qv:fn))
  (if (and qv:new qv:breaks (member qv:ln qv:breaks)) (qv:break qv:ln))
  qv:fn)

(defun qv:choose ()
  (setq : (if (or qv:tracing qv:breaks) qv:full qv:lean)))

(setq : qv:lean)

(defun qv:identity (qv:x) qv:x)

;; The counter of a line: the symbol QV:H<LINE>, its value the line's hits (nil for none).
(defun qv:counter (qv:k) (read (strcat "qv:h" (itoa qv:k))))

;; How many times the program arrived at line k.
(defun qv:hits (qv:k / qv:n)
  (if (setq qv:n (eval (qv:counter qv:k))) qv:n 0))

;; The first n elements of l.
(defun qv:first (qv:n qv:l / qv:r)
  (while (and qv:l (> qv:n 0))
    (setq qv:r (cons (car qv:l) qv:r) qv:l (cdr qv:l) qv:n (1- qv:n)))
  (reverse qv:r))

;;; ---------------------------------------------------------------- messages

;; Line k of the source without its indentation.
(defun qv:text (qv:k / qv:s)
  (setq qv:s (if (> qv:k 0) (nth (1- qv:k) qv:src)))
  (if qv:s (qv:trim qv:s) ""))

(defun qv:trim (qv:s)
  (while (member (substr qv:s 1 1) '(" " "\t"))
    (setq qv:s (substr qv:s 2)))
  qv:s)

;; FILE:LINE: TEXT
(defun qv:where (qv:k)
  (strcat (if qv:file qv:file "$work.lsp") ":" (itoa qv:k) ": " (qv:text qv:k)))

(defun qv:say (qv:k) (princ (strcat (qv:where qv:k) "\n")))

;;; ---------------------------------------------------------------- errors

;; The handler that stands in for the host's own: the message as the host shows it, then
;; where the program was.
(defun qv:error (qv:msg)
  (princ (strcat "; error: " (qv:message qv:msg) "\n"))
  (qv:position)
  (princ))

;; The handler while the program has one of its own: the program's handler runs as it
;; would without the debugger, then the position follows.
(defun qv:wrap (qv:msg / qv:h qv:at qv:before)
  (setq qv:h qv:user-error
        *error* qv:h)
  ;; The handler's own calls move the position: keep the one of the error.
  (setq qv:at qv:line qv:before qv:trail)
  (qv:h (qv:message qv:msg))
  (setq qv:line qv:at qv:trail qv:before)
  (qv:position)
  ;; The program's handler may have put another in its place, or the old one back.
  (cond
    ((eq *error* qv:h) (setq *error* qv:wrap))
    ((or (null *error*) (eq *error* qv:error) (eq *error* qv:wrap))
     (setq *error* qv:error qv:user-error nil))
    (T (setq qv:user-error *error* *error* qv:wrap)))
  (setq qv:set-error *error*)
  (princ))

;; *error* is no longer what the debugger set: nil gets the debugger's handler, a
;; program's own handler gets wrapped.
(defun qv:adopt ()
  (cond
    ((or (null *error*) (eq *error* qv:error))
     (setq *error* qv:error qv:user-error nil))
    ((eq *error* qv:wrap))
    (T (setq qv:user-error *error* *error* qv:wrap)))
  (setq qv:set-error *error*))

(setq qv:set-error nil)

;; The last call reached and the trail before it; then the slate is clean, so that a
;; later error outside the program does not point into it.
(defun qv:position (/ qv:l qv:n)
  (if (> qv:line 0)
    (progn
      (princ (strcat (qv:where qv:line) "\n"))
      (if qv:unnamed
        (progn
          (princ "; names on that line with no function:")
          (foreach qv:name qv:unnamed (princ (strcat " " (strcase (qv:name-text qv:name)))))
          (princ "\n")
          (setq qv:unnamed nil)))
      (setq qv:l (cdr qv:trail) qv:n 8)
      (if qv:l (princ "; reached before it, most recent first:\n"))
      (while (and qv:l (> qv:n 0))
        (qv:say (car qv:l))
        (setq qv:l (cdr qv:l) qv:n (1- qv:n)))
      (setq qv:line 0 qv:trail nil qv:tn 0)))
  (princ))

;; The message as the plain program would get it. A marked name with no function makes
;; the call fail as "bad function: nil", since the marker passes the name's value, not
;; the name (and must pass nil on: a cond clause (found ...) is marked too, and its test
;; is the marker). When exactly one marked name of the failing line has no value, that
;; is the call that failed: say so the way the plain call does. When there are several,
;; the message stays and qv:position lists them (qv:unnamed).
(defun qv:message (qv:msg / qv:names)
  (setq qv:unnamed nil)
  (if (and (= qv:msg "bad function: nil") (> qv:line 0))
    (progn
      (foreach qv:name (qv:marked-names (cdr (assoc qv:line qv:calls)))
        (if (and (eq (type qv:name) 'SYM) (null (eval qv:name))
                 (not (member qv:name qv:names)))
          (setq qv:names (cons qv:name qv:names))))
      (cond
        ((null qv:names) qv:msg)
        ((null (cdr qv:names))
         (strcat "no function definition: " (strcase (qv:name-text (car qv:names)))))
        (T (setq qv:unnamed (reverse qv:names)) qv:msg)))
    qv:msg))

(setq qv:unnamed nil)

;; The names of the markers ((: LINE NAME) in a line of the work file, as symbols.
;; qv:name-text gives the name of one of them as written.
(defun qv:marked-names (qv:s / qv:i qv:j qv:n qv:r qv:t qv:sym)
  (setq qv:i 1
        qv:n (if qv:s (strlen qv:s) 0))
  (while (<= (+ qv:i 3) qv:n)
    (if (= (substr qv:s qv:i 4) "((: ")
      (progn
        ;; the name runs from after the line number's space to the ")"
        (setq qv:j (+ qv:i 4))
        (while (and (<= qv:j qv:n) (/= (substr qv:s qv:j 1) " ")) (setq qv:j (1+ qv:j)))
        (setq qv:i (1+ qv:j) qv:j qv:i)
        (while (and (<= qv:j qv:n) (/= (substr qv:s qv:j 1) ")")) (setq qv:j (1+ qv:j)))
        (setq qv:t (substr qv:s qv:i (- qv:j qv:i))
              qv:sym (read qv:t)
              qv:r (cons qv:sym qv:r)
              qv:i qv:j)
        (if (not (assoc qv:sym qv:texts)) (setq qv:texts (cons (cons qv:sym qv:t) qv:texts))))
      (setq qv:i (1+ qv:i))))
  (reverse qv:r))

;; The dialect has no function that gives a symbol's name: keep the text it was read from.
(setq qv:texts nil)
(defun qv:name-text (qv:sym) (cdr (assoc qv:sym qv:texts)))

;;; ---------------------------------------------------------------- breakpoints

;; Stops at line k: shows it, then evaluates what the user types until an empty answer.
(defun qv:break (qv:k / qv:s)
  (qv:say qv:k)
  (while (/= "" (setq qv:s (getstring T "Expression <go on>: ")))
    (prin1 (eval (read qv:s)))
    (terpri)))

;;; ---------------------------------------------------------------- commands

;; (qvdebug "FILE"): writes the work file of FILE, loads it and remembers FILE. Returns
;; what loading the source returns.
(defun qvdebug (qv:f)
  (if (not (eq (type qv:f) 'STR))
    (progn (princ "; qvdebug: give the LISP file to debug, as a string\n") (princ))
    (progn
      (setq qv:line 0)                  ; a failing qvload points nowhere
      (qvload qv:f)
      (setq qv:file qv:f
            qv:src (qv:read-lines qv:f)
            qv:calls (qv:scan "$work.lsp")
            qv:line 0
            qv:trail nil
            qv:tn 0)
      (setq qv:set-error nil)
      (qv:adopt)
      (load "$work.lsp"))))

(defun c:qvdebug (/ qv:f)
  (setq qv:f (getstring T (if qv:file
                            (strcat "LISP file to debug <" qv:file ">: ")
                            "LISP file to debug: ")))
  (if (= qv:f "") (setq qv:f qv:file))
  (if qv:f (qvdebug qv:f))
  (princ))

;; The lines of a text file, first line first.
(defun qv:read-lines (qv:path / qv:h qv:s qv:r)
  (if (setq qv:h (open qv:path "r"))
    (progn
      (while (setq qv:s (read-line qv:h))
        (setq qv:r (cons qv:s qv:r)))
      (close qv:h)))
  (reverse qv:r))

;; The work file's lines that hold calls, as (LINE . TEXT); every line's hits go to 0.
;; The marker of a call on line N of the work file always says N.
(defun qv:scan (qv:path / qv:k qv:r)
  (setq qv:k 0)
  (foreach qv:s (qv:read-lines qv:path)
    (setq qv:k (1+ qv:k))
    (set (qv:counter qv:k) nil)
    (if (qv:find "((: " qv:s 1)
      (progn
        (setq qv:r (cons (cons qv:k qv:s) qv:r))
        (qv:check-defun-q qv:k qv:s))))
  (reverse qv:r))

;; The position of pat in s from position i on, or nil.
(defun qv:find (qv:pat qv:s qv:i / qv:m qv:n qv:at)
  (setq qv:m (strlen qv:pat)
        qv:n (- (strlen qv:s) qv:m -1))
  (while (and (not qv:at) (<= qv:i qv:n))
    (if (= (substr qv:s qv:i qv:m) qv:pat) (setq qv:at qv:i))
    (setq qv:i (1+ qv:i)))
  qv:at)

;; The work file marks the first name after DEFUN and LAMBDA only, so the parameter list of
;; (defun-q f (x) ...) reads ((: N x)), and f fails when called. Say so at once.
(defun qv:check-defun-q (qv:k qv:s / qv:i)
  (setq qv:s (strcase qv:s T))
  (if (and (setq qv:i (qv:find " defun-q) " qv:s 1))
           (setq qv:i (qv:find "(" qv:s qv:i))
           (= (substr qv:s qv:i 4) "((: "))
    (princ (strcat "; qvdebug: " (qv:where qv:k) "\n"
                   ";   its parameters are marked in the work file, so it fails when"
                   " called: use defun while debugging\n"))))

(defun qvtrace (qv:on)
  (setq qv:tracing (if qv:on T))
  (qv:choose)
  qv:tracing)

;; (qvbreak LINE) adds a breakpoint and returns them all; (qvbreak nil) clears them.
(defun qvbreak (qv:k)
  (cond
    ((null qv:k) (setq qv:breaks nil) (qv:choose) nil)
    ((and (eq (type qv:k) 'INT) (> qv:k 0))
     (if (and qv:file (not (assoc qv:k qv:calls)))
       (princ (strcat "; qvbreak: " qv:file ":" (itoa qv:k)
                      ": no call on this line, the program never stops here\n")))
     (if (not (member qv:k qv:breaks))
       (setq qv:breaks (qv:insert-number qv:k qv:breaks)))
     (qv:choose)
     qv:breaks)
    (T (princ "; qvbreak: give a line number, or nil to clear the breakpoints\n") (princ))))

(defun qv:insert-number (qv:k qv:l / qv:r)
  (while (and qv:l (< (car qv:l) qv:k))
    (setq qv:r (cons (car qv:l) qv:r) qv:l (cdr qv:l)))
  (append (reverse qv:r) (cons qv:k qv:l)))

;; How many times the program arrived at line k since qvdebug.
(defun qvhits (qv:k)
  (if (eq (type qv:k) 'INT) (qv:hits qv:k) 0))

;; Lists the lines with calls that never ran, then how many lines ran.
(defun qvcover (/ qv:n qv:m)
  (setq qv:n 0 qv:m 0)
  (foreach qv:e qv:calls
    (setq qv:m (1+ qv:m))
    (if (= (qv:hits (car qv:e)) 0)
      (qv:say (car qv:e))
      (setq qv:n (1+ qv:n))))
  (princ (strcat "; qvcover: " (itoa qv:n) " of " (itoa qv:m) " lines with calls reached\n"))
  (princ))

(princ)
