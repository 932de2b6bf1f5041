;;; qv.lsp - the LISP side of the qv debugger. One file, over 600 lines, because the host
;;; loads one file; its parts (positions, stack, breakpoints, stop prompt, traces and
;;; coverage, the editor's link) are marked by the ";;; ----" headings below.
;;;
;;; Load it once, after the qv application:  (load "qv.lsp")
;;;
;;;   (qvdebug "FILE")  or the command QVDEBUG
;;;        checks that FILE's parentheses balance, writes its work file with qvload, loads
;;;        it, and remembers FILE. From then on an error in the program shows, after
;;;        "; error: MESSAGE", the last call reached as FILE:LINE: TEXT and the lines the
;;;        failing command reached before it.
;;;        The error report ends with the calls running, innermost first.
;;;   (qvtrace T) / (qvtrace nil)   print FILE:LINE: TEXT for every call reached; nil also
;;;                                 ends the function traces
;;;   (qvtrace 'NAME), (qvtrace "*") print each entry of function NAME (of every function
;;;                                 of the file) with its arguments, and each exit with
;;;                                 its value, indented by depth
;;;   (qvbreak LINE)                stop when the program arrives at LINE
;;;   (qvbreak 'NAME)               stop on entry to function NAME
;;;   (qvbreakif LINE "EXPR")       stop at LINE when EXPR is non-nil there
;;;   (qvbreak nil), (qvbreaks)     clear every breakpoint; list them
;;;   (qvonerror T) / nil           stop where an error happens, the variables still bound
;;;   (qvwatch "EXPR") / nil        show EXPR at every stop; forget every watch
;;;   (qvstack)                     the calls running, innermost first (at a stop)
;;;   (qvcount T) / (qvcount nil)   count the arrivals at each line from now on, or stop
;;;   (qvcover)                     list the lines with calls that were never reached
;;;   (qvlcov "FILE")               write the counts as an lcov tracefile
;;;   (qvhits LINE)                 how many times the program arrived at LINE
;;;   (qvserve PORT), (qvserve nil) let an editor attach (qv dap) on 127.0.0.1:PORT
;;;                                 (default 7726) with the token it prints
;;;
;;; At a stop, an expression typed is evaluated and its value printed; .help lists the
;;; commands (.step .next .out .go .stack .source .abort); an empty answer goes on.
;;;
;;; In the work file every call (f x) on line N reads ((: N f) x): the function `:` below
;;; is called with N and the value of f before the call, and returns the function to call.
;;;
;;; Plain core LISP only, so that the file runs in the CAD host as it is (vl-catch-all-apply
;;; is used where the host has it). Every name of its own begins with "qv", and the
;;; parameters and locals of the functions that run while the program runs begin with
;;; "qv:": the dialect's scoping is dynamic, and a program's own variables must look the
;;; same from a breakpoint as they do without the debugger. Every line it prints starts
;;; with a line break, as the host's own messages do, so that it starts a line of its own
;;; whatever the program printed last.

;;; ---------------------------------------------------------------- state

(setq qv:file nil        ; the source being debugged, as found by qvdebug
      qv:src nil         ; its lines, first line first
      qv:calls nil       ; (LINE . WORKTEXT) for each line with calls, in order
      qv:fnlines nil     ; the lines with a marked `function`
      qv:defs nil        ; (NAME TEXT LINE PARAMETERS) for each function the file defines,
                         ; LINE that of its defun (see qv:def-text and the others)
      qv:wrappers nil    ; the functions that stand in for the file's own (see qv:wrap-all)
      qv:here 0          ; the line of the last call reached, 0 when none
      qv:line 0          ; the line whose calls take the short way through `:`
      qv:t1 0 qv:t2 0 qv:t3 0 qv:t4 0 qv:t5 0 qv:t6 0 qv:t7 0 qv:t8 0
                         ; the lines arrived at before qv:here in this command, most
                         ; recent first (0: none)
      qv:expect 'outside ; inside a command (bound by qv:top): the *error* the debugger set
      qv:wrapped nil     ; (NAME STAND-IN ORIGINAL) for each function of the file
      qv:unwrapped nil   ; the originals are in place (a command runs)
      qv:tracing nil
      qv:breaks nil      ; breakpoint lines, ascending
      qv:counting nil    ; arrivals are counted (qvcount T)
      qv:user-error nil  ; the program's own *error*, called from qv:wrap
      qv:set-error nil   ; what the debugger last put in *error*
      qv:stacking T      ; the stand-ins stay in place while a command runs, keeping qv:stack
      qv:stack nil       ; the innermost call running: (FUNCTION CALLER-LINE OUTER ARGUMENTS...),
                         ; OUTER being the frame of the call it runs in (see qv:wrap-all)
      qv:value nil       ; what the last call through a stand-in returned
      qv:hooks nil       ; function breakpoints, function traces or stepping: the stand-ins
                         ; take the long way (qv:hooked)
      qv:fbreaks nil     ; the functions that stop on entry
      qv:conds nil       ; (LINE TEXT . FORM) for each conditional breakpoint
      qv:ftraces nil     ; the traced functions, or T for every function of the file
      qv:watches nil     ; (TEXT . FORM) for each watched expression
      qv:onerror nil     ; stop where an error happens
      qv:stop-at nil     ; step, next, out or entry: stop at the next arrival that fits
      qv:stop-depth 0    ; how many calls ran where the step began
      qv:stop-why nil    ; what to say when that stop comes
      qv:step-on nil     ; (KIND DEPTH WHY) of a step a breakpoint or pause cut short
      qv:entered nil     ; a function of the file was entered while stepping
      qv:stopped nil     ; at the stop prompt: no other stop, trace or count
      qv:aborting nil    ; the user asked to end the command
      qv:pending nil     ; a marked defun ran on this line: its function gets a stand-in at
                         ; the next call (see qv:arrive)
      qv:passes nil      ; the work file marks the passes of loops written on one line
      qv:pass-line 0     ; the line of the last pass begun of such a loop, 0 once the
                         ; program arrived at that line again
      qv:stop-name nil   ; the function whose breakpoint stops at the next arrival
      qv:ended nil       ; the command stopped, then was let go on: say when it ends
)

;; What `defun` stands for: a marked defun is where a function of the file comes to be.
(setq qv:defun defun)

;; A function of the file, as qv:defs holds it.
(defun qv:def-text (qv:d) (cadr qv:d))
(defun qv:def-line (qv:d) (caddr qv:d))
(defun qv:def-params (qv:d) (cadddr qv:d))

;; What `function` stands for, to recognise it in the marker.
(setq qv:function function)

;;; ---------------------------------------------------------------- the marker

;; (: LINE F) runs before every marked call and returns what the call applies. It is one
;; of three functions (see qv:choose): qv:lean while nothing is traced, counted or stopped
;; at, qv:lean-f the same for a file with a marked `function`, qv:full otherwise.
;;
;; The program "arrives" at a line when a call there follows a call on another line: the
;; arrival goes on the trail, counts as a hit of the line, and is where a breakpoint stops.
;; Coming back to the line of a call of the file's functions once it returns is no
;; arrival (its stand-in puts qv:from back to that line, see qv:wrap-def). Nor is a call on
;; the same line, but for the one that begins a pass of a loop written on one line: the
;; work file marks it with the line negated, (: -7 setq), and each pass after the first
;; is an arrival.
;;
;; A call on the line of the last arrival costs one comparison: qv:line is that line (0
;; when the next call must take the long way: on a line with a marked `function`, after a
;; call of the file's functions returned, after a marked defun). An arrival in a command
;; whose *error* is still the debugger's moves the trail on in one setq: the trail is nine
;; variables, so it costs no memory and never needs cutting back. The rest (a changed
;; *error*, code run outside a command, `function`, `defun`, a pass) goes to qv:arrive.
(defun qv:lean (qv:ln qv:fn)
  (cond
    ((= qv:ln qv:line) qv:fn)
    ((eq *error* qv:expect)
     (setq qv:t8 qv:t7 qv:t7 qv:t6 qv:t6 qv:t5 qv:t5 qv:t4 qv:t4 qv:t3 qv:t3 qv:t2 qv:t2 qv:t1
           qv:t1 qv:here qv:here qv:ln qv:line qv:ln qv:from qv:ln)
     qv:fn)
    ((qv:arrive qv:ln qv:fn))))

;; The same while the file loads, where a defun is looked for at each arrival.
(defun qv:lean-load (qv:ln qv:fn)
  (cond
    ((= qv:ln qv:line) qv:fn)
    ((and (eq *error* qv:expect) (not (eq qv:fn qv:defun)))
     (setq qv:t8 qv:t7 qv:t7 qv:t6 qv:t6 qv:t5 qv:t5 qv:t4 qv:t4 qv:t3 qv:t3 qv:t2 qv:t2 qv:t1
           qv:t1 qv:here qv:here qv:ln qv:line qv:ln qv:from qv:ln)
     qv:fn)
    ((qv:arrive qv:ln qv:fn))))

(defun qv:lean-f (qv:ln qv:fn)
  (if (= qv:ln qv:line) qv:fn (qv:arrive (abs qv:ln) qv:fn)))

(defun qv:arrive (qv:ln qv:fn)
  (if (/= qv:ln qv:here)
    (setq qv:t8 qv:t7 qv:t7 qv:t6 qv:t6 qv:t5 qv:t5 qv:t4 qv:t4 qv:t3 qv:t3 qv:t2 qv:t2 qv:t1
          qv:t1 qv:here qv:here qv:ln qv:from qv:ln
          qv:line (if (and qv:fnlines (member qv:ln qv:fnlines)) 0 qv:ln))
    (if (/= qv:ln qv:from)
      (setq qv:from qv:ln qv:line (if (and qv:fnlines (member qv:ln qv:fnlines)) 0 qv:ln))))
  (if (eq qv:expect 'outside)
    ;; Code of the file outside a command: a command that an error ended before the
    ;; debugger's handler ran (the program's own caught it first).
    (progn
      (if qv:unwrapped (qv:rewrap))
      (if qv:fast (qv:swap nil))
      (or (eq *error* qv:set-error) (qv:adopt)))
    (if (not (eq *error* qv:expect)) (setq qv:expect (qv:adopt))))
  ;; The defun of the line before ran: its function gets its stand-in, also when this
  ;; call is of it.
  (if qv:pending (setq qv:fn (qv:wrap-pending qv:fn)))
  (cond
    ;; ((: 1 function) ((: 1 lambda) (x) ...)): the marked lambda is a call that makes the
    ;; function, so `function` must let its argument be evaluated.
    ((eq qv:fn qv:function) qv:identity)
    ;; A defun: the next call, wherever it is, takes the long way and finds it done.
    ((eq qv:fn qv:defun)
     (setq qv:pending qv:ln qv:line 0)
     (if (not (eq qv:expect 'outside)) (setq qv:expect nil))
     qv:fn)
    (qv:fn)))

(defun qv:full (qv:ln qv:fn / qv:new)
  (if qv:rare (qv:full-rare))
  ;; A pass begins: an arrival unless it is the first since the loop's line was arrived
  ;; at (qv:pass-line: the line of the last pass begun).
  (if (minusp qv:ln)
    (setq qv:ln (- qv:ln)
          qv:new (or (/= qv:ln qv:from) (= qv:ln qv:pass-line))
          qv:pass-line qv:ln)
    (if (setq qv:new (/= qv:ln qv:from)) (if (= qv:ln qv:pass-line) (setq qv:pass-line 0))))
  (if (and qv:tracing (not qv:stopped)) (qv:trace-line qv:ln qv:fn))
  (setq qv:new (or qv:new qv:entered)
        qv:entered nil
        qv:fn (qv:arrive qv:ln qv:fn))
  ;; An editor is linked: every 1000th call asks the add-on whether it said to pause (a
  ;; call of the add-on costs as much as dozens of the marker's), and a pause stops at this
  ;; call, on a line reached before too.
  (if (and qv:link (not qv:stopped) (> (setq qv:polls (1+ qv:polls)) 999))
    (progn
      (setq qv:polls 0)
      (if (qv:poll) (setq qv:new T))))
  (if (and qv:new (not qv:stopped))
    (progn
      (if qv:counting (qv:count qv:ln))
      (cond
        ((and qv:stop-at (qv:step-ends)) (qv:stop qv:ln qv:stop-why nil))
        ((and qv:breaks (member qv:ln qv:breaks) (qv:condition qv:ln))
         (qv:cut-step)
         (qv:stop qv:ln nil nil)))
      ;; A stop the editor was not to see went on with the step it cut short (.on): that
      ;; step may end right here.
      (if qv:resumed
        (progn
          (setq qv:resumed nil)
          (if (and qv:stop-at (qv:step-ends)) (qv:stop qv:ln qv:stop-why nil))))))
  (if qv:liner (qv:after-say qv:fn))
  qv:fn)

;; What the full marker does seldom (qv:rare, see qv:choose). The user ended the command,
;; and the program caught that: end it again. A step out of a call its fast stand-in made
;; (it was entered before the step began) ends at the first call after it returned,
;; before that call: at the line the program is at, the line of the call, where the slow
;; stand-in's own stop would have been.
(defun qv:full-rare ()
  (if qv:aborting (exit))
  (if (and (eq qv:stop-at 'out) (not qv:stopped) (< (qv:depth) qv:stop-depth))
    (qv:stop qv:from
             (if (= (qv:depth) (1- qv:stop-depth))
               (strcat "; " (qv:name-of qv:out-of) " returns " (qv:show qv:value)))
             nil)))

;; The debugger printed since the command line last had the line (qv:liner): the program
;; goes on, so the debugger's line ends first; a call that prints leaves the line where
;; it wants, once its arguments are done (see qv:out).
(defun qv:after-say (qv:fn)
  (if qv:open (qv:end-line))
  (if (and qv:bol (member qv:fn qv:printers)) (setq qv:print-depth (qv:depth))))

;; A breakpoint or a pause stops before the step under way ends: the step is kept, so
;; that the stop's .on goes on with it.
(defun qv:cut-step ()
  (setq qv:step-on (if qv:stop-at (list qv:stop-at qv:stop-depth qv:stop-why))
        qv:stop-at nil))

;; Whether the step under way ends at this arrival.
(defun qv:step-ends ()
  (cond
    ((eq qv:stop-at 'next) (<= (qv:depth) qv:stop-depth))
    ((eq qv:stop-at 'out) (< (qv:depth) qv:stop-depth))
    (T)))

(defun qv:choose ()
  (setq qv:hooks (if (or qv:fbreaks qv:ftraces qv:stop-at) T))
  (if (and (not (eq qv:expect 'outside)) (not (eq qv:slow qv:hooks)))
    (progn
      (setq qv:slow qv:hooks)
      (if (and qv:stacking (not qv:unwrapped)) (qv:swap (not qv:slow)))))
  (setq qv:rare (or qv:aborting (eq qv:stop-at 'out))
        : (cond
            ((or qv:tracing qv:ftraces qv:breaks qv:counting qv:stop-at qv:aborting qv:link)
             qv:full)
            ((or qv:fnlines qv:passes) qv:lean-f)
            (qv:loading qv:lean-load)
            (qv:lean))))

(setq : qv:lean)

(defun qv:identity (qv:x) qv:x)

;; A new command: nothing of the commands before it, or of the load, is its trail.
(defun qv:fresh ()
  (setq qv:here 0 qv:line 0 qv:from 0 qv:pass-line 0 qv:missing nil
        qv:t1 0 qv:t2 0 qv:t3 0 qv:t4 0 qv:t5 0 qv:t6 0 qv:t7 0 qv:t8 0))

;; The trail, most recent first, from qv:here on (the last line arrived at: the line the
;; program is at is qv:from, see qv:where-now).
(defun qv:trail (/ qv:r)
  (foreach qv:k (list qv:t8 qv:t7 qv:t6 qv:t5 qv:t4 qv:t3 qv:t2 qv:t1 qv:here)
    (if (> qv:k 0) (setq qv:r (cons qv:k qv:r))))
  qv:r)

;; Where the program is, to put back with qv:set-place once other code has run.
(defun qv:place () (cons qv:from (qv:trail)))
(defun qv:set-place (qv:p) (qv:set-trail (cdr qv:p)) (setq qv:from (car qv:p) qv:line 0))

;; Sets the trail to the lines of l (as qv:trail gives them).
(defun qv:set-trail (qv:l)
  (setq qv:l (append qv:l '(0 0 0 0 0 0 0 0 0)))
  (setq qv:here (car qv:l) qv:l (cdr qv:l)
        qv:t1 (car qv:l) qv:l (cdr qv:l) qv:t2 (car qv:l) qv:l (cdr qv:l)
        qv:t3 (car qv:l) qv:l (cdr qv:l) qv:t4 (car qv:l) qv:l (cdr qv:l)
        qv:t5 (car qv:l) qv:l (cdr qv:l) qv:t6 (car qv:l) qv:l (cdr qv:l)
        qv:t7 (car qv:l) qv:l (cdr qv:l) qv:t8 (car qv:l)))

;;; ---------------------------------------------------------------- commands

;; A command begins when a function of the file is called from outside it. Once the file
;; is loaded, each of its functions is replaced by a stand-in of the same parameters (see
;; qv:wrap-all). Inside a command and with nothing hooked to function entries, the fast
;; stand-in pushes its call on qv:stack, calls the original and puts back the stack it
;; found: an error that the program catches heals the stack when the function that caught
;; it returns. It notes too the line it was called from. Otherwise (qv:slow) the slow
;; stand-in calls qv:enter, which starts a command (qv:top) when none runs, else does the
;; same through qv:hooked. qv:top binds qv:expect and qv:slow for the command's duration:
;; the bindings go when the command ends, by an error too, and the slow stand-ins are put
;; back (by qv:top, or by qv:end after an error). With qv:stacking nil, qv:top puts the
;; originals back while the command runs (calls inside it then cost nothing more, and no
;; stack is kept), and the stand-ins again when it ends; an error that the debugger's
;; handler reports puts them back as well.
(defun qv:enter (qv:f qv:name qv:args / qv:saved qv:at qv:r)
  (if (eq qv:expect 'outside)
    (qv:top qv:f qv:name qv:args)
    (progn
      (setq qv:saved qv:stack
            qv:at qv:from
            qv:stack (cons qv:f (cons qv:at (cons qv:saved qv:args)))
            qv:r (qv:hooked qv:f qv:name qv:args)
            qv:from qv:at
            qv:line 0
            qv:stack qv:saved)
      ;; A step out of this call ends here, at the line of the call, the value known.
      (if (and (eq qv:stop-at 'out) (not qv:stopped) (> qv:at 0) (< (qv:depth) qv:stop-depth))
        (qv:stop qv:at (strcat "; " (qv:name-of qv:name) " returns " (qv:show qv:r)) nil))
      (setq qv:value qv:r))))

(setq qv:slow T)        ; outside a command, or function entries hooked: take qv:enter

;; The load of the file is a command too (qv:f 'load): its outermost frame is the load,
;; (LOAD "FILE"), at the line of the top-level form running.
(defun qv:top (qv:f qv:name qv:args / qv:expect qv:slow qv:r)
  (qv:fresh)
  ;; qv:polls 999: a linked editor's word that came while no command ran (a pause, or
  ;; breakpoints changed) is heard at the command's first call.
  (setq qv:stop-at nil qv:entered nil qv:aborting nil qv:stack nil qv:slow T
        qv:polls 999 qv:ended nil qv:open nil qv:bol nil qv:liner nil qv:print-depth nil)
  (if (not qv:stacking) (qv:unwrap))
  (if (not (eq *error* qv:set-error)) (qv:adopt))
  (setq qv:expect qv:set-error)
  (qv:choose)
  (setq qv:r (cond
               ((eq qv:f 'load)
                (if qv:stacking (setq qv:stack (list 'load 0 nil qv:file)))
                (load "$work.lsp"))
               (qv:stacking (qv:enter qv:f qv:name qv:args))
               ((apply qv:f qv:args))))
  (setq qv:stack nil)
  (if qv:pending (qv:wrap-pending nil))
  (qv:rewrap)
  (setq qv:stop-at nil)
  (qv:choose)
  (if qv:fast (qv:swap nil))
  (qv:fresh)
  ;; The program stopped, and was let go on to its end: say so, or the end goes unseen.
  (if (and qv:ended (not qv:remote)) (qv:out "; the command ended"))
  ;; The command line's echo of the value, which follows what was printed last, goes on a
  ;; line of its own.
  (qv:end-line)
  (setq qv:ended nil qv:bol nil qv:liner nil)
  qv:r)

;; A call of a function of the file while a function breakpoint, a function trace or a
;; step is set.
(defun qv:hooked (qv:f qv:name qv:args)
  (if qv:hooks (qv:hook-entry qv:f qv:name qv:args) (apply qv:f qv:args)))

(defun qv:hook-entry (qv:f qv:name qv:args / qv:r qv:tr)
  (if qv:stop-at (setq qv:entered T))
  (if (and qv:fbreaks (not qv:stopped) (member qv:name qv:fbreaks))
    (progn
      ;; The step under way is kept, for a stop the editor is not to see (.on).
      (qv:cut-step)
      (setq qv:stop-at 'entry
            qv:entered T
            qv:stop-name qv:name
            qv:stop-why (strcat "; break on entry: " (qv:call-text qv:name qv:args)))
      (qv:choose)))
  (setq qv:tr (and qv:ftraces (not qv:stopped)
                   (or (eq qv:ftraces T) (member qv:name qv:ftraces))))
  (if qv:tr
    (progn
      (qv:out (strcat (qv:indent) "Entering " (qv:call-text qv:name qv:args)))
      (qv:end-line)))
  (setq qv:r (apply qv:f qv:args))
  (if qv:tr
    (progn
      (qv:out (strcat (qv:indent) (qv:name-of qv:name) " returns " (qv:show qv:r)))
      (qv:end-line)))
  qv:r)

;; Two blanks for each call running outside the innermost.
(defun qv:indent (/ qv:s qv:n)
  (setq qv:s "" qv:n (qv:depth))
  (if (qv:loading-frame) (setq qv:n (1- qv:n)))
  (while (> qv:n 1) (setq qv:s (strcat qv:s "  ") qv:n (1- qv:n)))
  qv:s)

(defun qv:unwrap ()
  (foreach qv:w qv:wrapped (set (car qv:w) (caddr qv:w)))
  (setq qv:unwrapped T))

(defun qv:rewrap ()
  (if qv:unwrapped
    (foreach qv:w qv:wrapped
      ;; A function the program defined anew in the meantime is left as it is now.
      (if (eq (eval (car qv:w)) (caddr qv:w)) (set (car qv:w) (cadr qv:w)))))
  (setq qv:unwrapped nil))

;; Puts the stand-ins in place: the original of function NAME goes to the symbol QV:F:NAME.
;; Each function has two stand-ins. The slow one, in place outside a command and while
;; function entries are hooked (qv:slow), reads
;;   (defun NAME (QV:1 .. QV:N) (qv:enter QV:F:NAME 'NAME (list QV:1 .. QV:N)))
;; and the fast one, in place while a command runs otherwise (see qv:swap),
;;   (defun NAME (QV:1 .. QV:N / qv:saved qv:at)
;;     (setq qv:saved qv:stack
;;           qv:at qv:from
;;           qv:stack (list QV:F:NAME qv:at qv:saved QV:1 .. QV:N)
;;           qv:value (QV:F:NAME QV:1 .. QV:N)
;;           qv:from qv:at
;;           qv:line 0
;;           qv:stack qv:saved
;;           qv:value qv:value))
;; qv:stack is the innermost frame, (FUNCTION CALLER-LINE OUTER-FRAME ARGUMENTS...),
;; FUNCTION being the original (qv:name-of finds its name). qv:value is read right after
;; it is set (the last pair makes it the value of the setq), so one variable serves every
;; call. qv:wrapped holds (NAME SLOW ORIGINAL FAST) for each function.
;;
;; The caller's line is qv:from: the last line the program arrived at (the marker sets
;; it with qv:here), or, when a call of the file's functions returned since, the line
;; that call was made from, which its stand-in puts back on return: in (f (g x)) the
;; program arrives in g's lines before f is called, and f is called from g's line. After
;; (/ 1 (g x)) returns from g, the program is at the line of the division again, and an
;; error of the division is there. qv:line 0 makes the next call take the long way.
;;
;; A function gets its stand-ins as soon as its defun has run (see qv:arrive): during the
;; load too, so that calls made while the file loads are tracked.
(defun qv:wrap-all ()
  (foreach qv:d qv:defs (qv:wrap-def qv:d)))

;; Gives the function of qv:defs entry d its stand-ins, unless it has them already or is
;; no function (a defun-q's list stays the list it is: programs read and change such
;; lists). Returns its entry of qv:wrapped when it made them.
(defun qv:wrap-def (qv:d / qv:name qv:fn qv:w qv:orig qv:args qv:quick qv:slow-fn)
  (setq qv:name (car qv:d)
        qv:fn (eval qv:name)
        qv:w (assoc qv:name qv:wrapped))
  (if (and (eq (type qv:fn) 'USUBR)
           (not (eq qv:name '*error*))
           (not (and qv:w (or (eq qv:fn (cadr qv:w)) (eq qv:fn (cadddr qv:w))))))
    (progn
      (setq qv:orig (read (strcat "qv:f:" (qv:def-text qv:d)))
            qv:args (qv:arg-names (qv:def-params qv:d)))
      (set qv:orig qv:fn)
      (eval (list 'defun qv:name (append qv:args '(/ qv:saved qv:at))
                  (list 'setq
                        'qv:saved 'qv:stack
                        'qv:at 'qv:from
                        'qv:stack (append (list 'list qv:orig 'qv:at 'qv:saved) qv:args)
                        'qv:value (cons qv:orig qv:args)
                        'qv:from 'qv:at
                        'qv:line 0
                        'qv:stack 'qv:saved
                        'qv:value 'qv:value)))
      (setq qv:quick (eval qv:name))
      (eval (list 'defun qv:name qv:args
                  (list 'qv:enter qv:orig (list 'quote qv:name) (cons 'list qv:args))))
      (setq qv:slow-fn (eval qv:name))
      ;; What is in place: the original while the originals are (qv:unwrap), else the
      ;; stand-in of the moment.
      (set qv:name (cond (qv:unwrapped qv:fn) (qv:fast qv:quick) (qv:slow-fn)))
      (setq qv:w (list qv:name qv:slow-fn qv:fn qv:quick)
            qv:wrapped (cons qv:w (qv:without-name qv:name qv:wrapped)))
      qv:w)))

;; The entries of qv:wrapped but that of name.
(defun qv:without-name (qv:name qv:l / qv:r)
  (foreach qv:e qv:l (if (not (eq (car qv:e) qv:name)) (setq qv:r (cons qv:e qv:r))))
  (reverse qv:r))

;; The defun on line qv:pending has run: its functions get their stand-ins. Returns fn, or
;; the stand-in of fn when fn is one of them (the call about to be made is of it).
(defun qv:wrap-pending (qv:fn / qv:w)
  (foreach qv:d (cdr (assoc qv:pending qv:def-lines))
    (if (and (setq qv:w (qv:wrap-def qv:d)) (eq qv:fn (caddr qv:w)))
      (setq qv:fn (eval (car qv:w)))))
  (setq qv:pending nil)
  qv:fn)

;; Puts the fast stand-ins in place (on T) or the slow ones (nil); a function the program
;; defined anew is left as it is.
(defun qv:swap (qv:on / qv:now)
  (foreach qv:w qv:wrapped
    (setq qv:now (eval (car qv:w)))
    (if (or (eq qv:now (cadr qv:w)) (eq qv:now (cadddr qv:w)))
      (set (car qv:w) (if qv:on (cadddr qv:w) (cadr qv:w)))))
  (setq qv:fast qv:on))

(setq qv:fast nil)      ; the fast stand-ins are in place

(setq qv:from 0)        ; the line the next call of the file's functions is made from

;; QV:1 ... QV:N for a parameter list of N parameters (before any "/").
(defun qv:arg-names (qv:params / qv:r qv:k)
  (setq qv:k 0)
  (while (and qv:params (not (eq (car qv:params) '/)))
    (setq qv:k (1+ qv:k)
          qv:r (cons (read (strcat "qv:" (itoa qv:k))) qv:r)
          qv:params (cdr qv:params)))
  (reverse qv:r))

;;; ---------------------------------------------------------------- counting

;; The counter of a line: the symbol QV:H<LINE>, its value the line's hits (nil for none).
(defun qv:counter (qv:k) (read (strcat "qv:h" (itoa qv:k))))

;; An arrival at line k counts: the counters of the lines with calls are at hand in
;; qv:counters, ((LINE . COUNTER) ...), each set to 0 by qv:clear-counts.
(defun qv:count (qv:k)
  (if (setq qv:c (cdr (assoc qv:k qv:counters)))
    (set qv:c (1+ (eval qv:c)))
    (progn (setq qv:c (qv:counter qv:k)) (set qv:c (1+ (cond ((eval qv:c)) (0)))))))

;; How many times the program arrived at line k.
(defun qv:hits (qv:k / qv:n)
  (if (setq qv:n (eval (qv:counter qv:k))) qv:n 0))

(defun qv:clear-counts ()
  (setq qv:counters nil)
  (foreach qv:e (reverse qv:calls)
    (setq qv:counters (cons (cons (car qv:e) (qv:counter (car qv:e))) qv:counters))
    (set (qv:counter (car qv:e)) 0)))

(setq qv:counters nil)

;;; ---------------------------------------------------------------- messages

;; Prints s on a line of its own: it starts a line unless the debugger ended the line
;; last and the program printed nothing since (qv:bol). qv:end-line ends it when the
;; program is to go on, so that what it prints starts a line too.
(defun qv:out (qv:s)
  ;; A call that prints came since the debugger ended its line: unless this is said from
  ;; a call deeper than it (in its arguments, before it printed), the line is unknown.
  (if (and qv:print-depth (<= (qv:depth) qv:print-depth)) (setq qv:bol nil qv:print-depth nil))
  (princ (if qv:bol qv:s (strcat "\n" qv:s)))
  (setq qv:said T qv:open T qv:bol nil qv:liner T))

;; The trace of a call of fn at line k: as qv:say, ended at once (and what qv:after-say
;; does for a printing call).
(defun qv:trace-line (qv:k qv:fn)
  (if (and qv:print-depth (<= (qv:depth) qv:print-depth)) (setq qv:bol nil qv:print-depth nil))
  (princ (strcat (if qv:bol "" "\n") (qv:where qv:k) "\n"))
  (setq qv:said T qv:bol T)
  (if (member qv:fn qv:printers) (setq qv:print-depth (qv:depth))))

(defun qv:end-line ()
  (if qv:open (progn (princ "\n") (setq qv:open nil qv:bol T))))

(setq qv:liner nil      ; the debugger printed since the command line had the line
      qv:open nil       ; the debugger's last line is not ended
      qv:bol nil        ; ... it is, and the program printed nothing since
      qv:print-depth nil) ; the depth of the last call of a printing built-in since

;; The built-ins that print (or prompt): after one of them the line is the program's.
(setq qv:printers (list princ prin1 print write-line write-char terpri prompt getstring
                        getint getreal getkword getpoint getcorner getdist getangle
                        getorient))

;; x, after ending the debugger's last line when it printed since qv:said was cleared: so
;; that the command line's echo of x, which follows what was printed on the same line,
;; stands on a line of its own. Commands clear qv:said first.
(defun qv:said-then (qv:x)
  (if qv:said (progn (setq qv:said nil qv:open nil qv:bol nil qv:liner nil) (princ "\n")))
  qv:x)

(setq qv:said nil)

;; Line k of the source without its indentation.
(defun qv:text (qv:k / qv:s)
  (if (and (> qv:k 0) (setq qv:s (nth (1- qv:k) qv:trimmed))) qv:s ""))

(setq qv:trimmed nil)   ; the source's lines without their indentation (qv:text's)

;; s without its leading blanks and tabs.
(defun qv:trim (qv:s)
  (while (member (substr qv:s 1 1) '(" " "\t"))
    (setq qv:s (substr qv:s 2)))
  qv:s)

;; FILE:LINE: TEXT
(defun qv:where (qv:k)
  (strcat (if qv:file qv:file "$work.lsp") ":" (itoa qv:k) ": " (qv:text qv:k)))

(defun qv:say (qv:k) (qv:out (qv:where qv:k)))

;;; ---------------------------------------------------------------- errors

;; The handler that stands in for the host's own: the message as the host shows it, then
;; where the program was.
(defun qv:error (qv:msg)
  (if qv:aborting
    (qv:aborted)
    (progn
      (setq qv:error-text (qv:message qv:msg))
      (qv:out (strcat "; error: " qv:error-text))
      (qv:position)))
  (princ))

;; The command ended because the user asked for it at a stop.
(defun qv:aborted ()
  (setq qv:aborting nil)
  (qv:out "; command aborted")
  (qv:end))

;; The handler while the program has one of its own: the program's handler runs as it
;; would without the debugger, then the position follows. Where the host can catch an
;; error (vl-catch-all-apply), an error in the program's handler is shown with where it
;; happened, then the error it was handling.
(defun qv:wrap (qv:msg / qv:h qv:before qv:r qv:abort)
  ;; While it runs, the program's handler is *error*, as without the debugger.
  (setq qv:abort qv:aborting
        qv:aborting nil
        qv:h qv:user-error
        *error* qv:h
        qv:set-error qv:h
        qv:msg (qv:message qv:msg)
        qv:error-text qv:msg)
  (if (not (eq qv:expect 'outside)) (setq qv:expect qv:h))
  ;; The handler's own calls move the position: keep the one of the error.
  (setq qv:before (qv:place))
  (if vl-catch-all-apply
    (setq qv:r (vl-catch-all-apply qv:h (list qv:msg)))
    (qv:h qv:msg))
  (if (and qv:r vl-catch-all-error-p (vl-catch-all-error-p qv:r))
    (progn
      (qv:out (strcat "; error: " (qv:message (vl-catch-all-error-message qv:r))))
      (if (> qv:from 0) (qv:say qv:from))
      (qv:out (strcat "; the program's *error* failed there, handling: " qv:msg))))
  (qv:set-place qv:before)
  (if qv:abort
    (progn (qv:out "; command aborted") (qv:end))
    (qv:position))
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

;; The last call reached, the trail before it and the calls running; then, with
;; (qvonerror T), the stop prompt, where the failing functions' variables are still bound.
;; Then the slate is clean, so that a later error outside the program does not point into
;; it.
(defun qv:position (/ qv:l qv:n)
  (setq qv:l (qv:where-now))
  (if qv:l
    (progn
      (qv:say (car qv:l))
      (setq qv:l (cdr qv:l) qv:n 8)
      (if qv:l (qv:out "; reached before it, most recent first:"))
      (while (and qv:l (> qv:n 0))
        (qv:say (car qv:l))
        (setq qv:l (cdr qv:l) qv:n (1- qv:n)))))
  (if qv:stack
    (progn
      (qv:out "; the calls running, innermost first:")
      (qv:print-stack)))
  (if (and qv:onerror (not qv:stopped) (not (eq qv:expect 'outside)))
    (qv:stop qv:from nil T))
  (qv:end))

;; The line the program is at, then the lines reached before it, most recent first: the
;; trail, after the line of a call that returned since the last arrival (qv:from).
(defun qv:where-now (/ qv:l)
  (setq qv:l (qv:trail))
  (if (and (> qv:from 0) (/= qv:from qv:here)) (cons qv:from qv:l) qv:l))

;; The command is over.
(defun qv:end ()
  (setq qv:stop-at nil qv:entered nil qv:stack nil qv:ended nil qv:open nil qv:bol nil
        qv:liner nil)
  (if qv:fast (qv:swap nil))
  (qv:fresh)
  (if qv:pending (qv:wrap-pending nil))
  ;; A load that failed: what it defined is debugged as if it had ended.
  (if qv:loading (progn (qv:loaded) (qv:wrap-all)))
  (qv:rewrap)
  (princ))

;; The message as the plain program would get it. A marked name with no function makes
;; the call fail as "bad function: nil", since the marker passes the name's value, not
;; the name (and must pass nil on: a cond clause (found ...) is marked too, and its test
;; is the marker). A call of a name that is neither the file's nor the dialect's comes
;; with its name (:? below), and the last such name with no function on the failing line
;; is the one called: a call fails right after its marker, before its arguments. Else the
;; first such name on the failing line is taken (a call's name is evaluated before its
;; arguments, so that (f (g)) fails at f).
(defun qv:message (qv:msg / qv:name)
  (if (and (= qv:msg "bad function: nil") (> qv:from 0))
    (progn
      (if (and (setq qv:name (cdr (assoc qv:from qv:missing))) (null (eval qv:name)))
        (qv:marked-names (cdr (assoc qv:from qv:calls)))   ; the name as written
        (foreach qv:sym (qv:marked-names (cdr (assoc qv:from qv:calls)))
          (if (and (null qv:name) (eq (type qv:sym) 'SYM) (null (eval qv:sym)))
            (setq qv:name qv:sym))))
      (if qv:name
        (strcat "no function definition: "
                (strcase (cond ((qv:name-text qv:name)) ((vl-symbol-name qv:name)))))
        qv:msg))
    qv:msg))

;; (:? LINE 'NAME): the marker of a call of a name that is neither defined by the file nor
;; one of the dialect's (a function of another file, or a misspelt one). It comes with
;; the name, so that a call of it without a function is named in the error (qv:missing:
;; (LINE . NAME) for each line where one was met last); then it is the marker `:`.
(defun :? (qv:ln qv:sym / qv:fn)
  (if (not (setq qv:fn (eval qv:sym)))
    (setq qv:missing (cons (cons (abs qv:ln) qv:sym) (qv:without-key (abs qv:ln) qv:missing))))
  (: qv:ln qv:fn))

(setq qv:missing nil)

;; The names of the markers ((: LINE NAME) and ((:? LINE 'NAME) in a line of the work file,
;; as symbols. qv:name-text gives the name of one of them as written.
(defun qv:marked-names (qv:s / qv:i qv:j qv:n qv:r qv:t qv:sym)
  (setq qv:i 1
        qv:n (if qv:s (strlen qv:s) 0))
  (while (<= (+ qv:i 3) qv:n)
    (if (member (substr qv:s qv:i 4) '("((: " "((:?"))
      (progn
        ;; the name runs from after the line number's space (and quote) to the ")"
        (setq qv:j (+ qv:i 4))
        (while (and (<= qv:j qv:n) (/= (substr qv:s qv:j 1) " ")) (setq qv:j (1+ qv:j)))
        (setq qv:i (1+ qv:j) qv:j qv:i)
        (if (= (substr qv:s qv:i 1) "'") (setq qv:i (1+ qv:i) qv:j qv:i))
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

;; The stop prompt, for breakpoints, steps and errors: shows why (unless why is nil), the
;; line k and the watches, then reads answers until one goes on. An expression is
;; evaluated and its value printed; one left open reads on over the next lines; a
;; command starts with a dot. At an error (err T) the command ends when the prompt does.
(defun qv:stop (qv:k qv:why qv:err / qv:stopped qv:go qv:s qv:kind qv:on qv:detail)
  (setq qv:on qv:step-on qv:step-on nil qv:detail "")
  (setq qv:kind (cond
                  (qv:err (setq qv:detail qv:error-text) "exception")
                  ((eq qv:stop-at 'entry)
                   (setq qv:detail (qv:written-name qv:stop-name))
                   "function breakpoint")
                  ((eq qv:stop-at 'pause) "pause")
                  (qv:stop-at "step")
                  ("breakpoint")))
  (setq qv:stopped T qv:stop-at nil qv:stop-why nil)
  (qv:choose)
  (if qv:remote
    (qv:tell (strcat "stop\t" qv:kind "\t" (itoa qv:k) "\t" qv:detail))
    (progn
      (if qv:why (qv:out qv:why))
      (if (not qv:err) (qv:say qv:k))
      (qv:show-watches)))
  (while (not qv:go)
    (setq qv:s (qv:ask))
    (cond
      ((= qv:s "") (setq qv:go T))
      ((= (substr qv:s 1 1) ";"))       ; a comment
      ((= (substr qv:s 1 1) ".") (setq qv:go (qv:command qv:s qv:k qv:err)))
      ((setq qv:s (qv:read-text qv:s nil))
       (setq qv:go (qv:answer (qv:protected (car qv:s)) qv:err)))))
  ;; The program goes on: the end of the command will be told.
  (if (not qv:err) (setq qv:ended T))
  (princ))

;; The name of function name as the file writes it.
(defun qv:written-name (qv:name / qv:d)
  (if (setq qv:d (assoc qv:name qv:defs)) (qv:def-text qv:d) (qv:name-of qv:name)))

;; Shows the value r of an expression typed at the stop prompt, and returns nil; an (exit)
;; or (quit) in it ends the command, as .abort does (T).
(defun qv:answer (qv:r qv:err)
  (if (and (qv:failed qv:r) (= (vl-catch-all-error-message qv:r) "quit / exit abort"))
    (qv:command ".abort" 0 qv:err)
    (progn (qv:show-result qv:r) nil)))

;; An answer at the stop prompt: a line, and more lines while its parentheses are open.
;; One starting with ";" is a comment, and asks again.
(defun qv:ask (/ qv:s qv:more)
  (while (not qv:s)
    (setq qv:s (if qv:remote
                 (qv:remote-line (strcat qv:mark "ask "))
                 (qv:get-line "\nExpression or .help <go on>: ")))
    (while (and qv:s (/= (substr (qv:trim qv:s) 1 1) ".") (> (qv:open-parens qv:s) 0))
      (setq qv:s (if (setq qv:more (qv:get-line "\n(_> ")) (strcat qv:s "\n" qv:more)))))
  ;; What was typed is the console's, or the host's, to end.
  (setq qv:open nil qv:bol nil qv:liner nil)
  (qv:trim qv:s))

;; A line typed at the terminal, or nil when it was cancelled (Ctrl-C, or Esc in the CAD
;; host: the prompt comes back). At the end of the input the user is asked whether to end
;; the command: yes gives ".abort", and so does a second end of input (nothing more can be
;; read).
(defun qv:get-line (qv:prompt / qv:r qv:why)
  (if vl-catch-all-apply
    (progn
      (setq qv:r (vl-catch-all-apply 'getstring (list T qv:prompt)))
      (if (qv:failed qv:r)
        (progn
          (setq qv:why (vl-catch-all-error-message qv:r) qv:r nil)
          (if (= qv:why "end of input")
            (progn
              (setq qv:r (vl-catch-all-apply 'getstring (list T "\nEnd of input: end the command? [Yes/No] <No>: ")))
              (setq qv:r (if (or (qv:failed qv:r) (= (strcase (substr (qv:trim qv:r) 1 1)) "Y"))
                           ".abort")))
            (princ "*Cancel*"))))
      qv:r)
    (getstring T qv:prompt)))

;; A command typed at the stop prompt; T when the program is to go on.
(defun qv:command (qv:c qv:k qv:err / qv:w)
  (setq qv:w (strcase (qv:first-word qv:c)))
  (cond
    ((member qv:w '(".S" ".STEP")) (qv:step 'step qv:err))
    ((member qv:w '(".N" ".NEXT")) (qv:step 'next qv:err))
    ((member qv:w '(".O" ".OUT")) (qv:step 'out qv:err))
    ((member qv:w '(".G" ".GO")) T)
    ((= qv:w ".ON") (qv:go-on) T)
    ((member qv:w '(".BT" ".STACK")) (qvstack) nil)
    ((member qv:w '(".L" ".SOURCE")) (qv:source qv:k) nil)
    ((member qv:w '(".A" ".ABORT"))
     ;; At an error the command ends anyway.
     (if (not qv:err) (progn (setq qv:aborting T) (qv:choose) (exit)))
     T)
    ((member qv:w '(".H" ".HELP" ".?")) (qv:help qv:err) nil)
    (T (qv:out (strcat "; " qv:w " is no command here: .help lists them")) nil)))

;; The text of s up to its first blank.
(defun qv:first-word (qv:s / qv:i)
  (setq qv:i 1)
  (while (and (<= qv:i (strlen qv:s)) (not (member (substr qv:s qv:i 1) '(" " "\t"))))
    (setq qv:i (1+ qv:i)))
  (substr qv:s 1 (1- qv:i)))

;; Goes on as before the stop: with the step it cut short, if any (see qv:cut-step).
(defun qv:go-on ()
  (if qv:on
    (progn
      (setq qv:stop-at (car qv:on) qv:stop-depth (cadr qv:on) qv:stop-why (caddr qv:on)
            qv:resumed T)
      (qv:choose))))

(setq qv:resumed nil)   ; a step was taken up again at the arrival where it was cut short

;; Sets a step of kind k (step, next or out) going; at an error there is nothing to step
;; through, and the command ends.
(defun qv:step (qv:kind qv:err)
  (if (not qv:err)
    (progn
      (setq qv:stop-at qv:kind
            qv:stop-depth (qv:depth)
            qv:stop-why nil
            qv:out-of (car qv:stack))
      (qv:choose)))
  T)

(setq qv:out-of nil)    ; the function a step out began in

(defun qv:help (qv:err)
  (foreach qv:s
    (list "; An expression is evaluated and its value shown (an open one reads on over"
          ";   the next lines); an empty answer goes on. Commands:"
          ";   .step   .s    stop at the next line reached, in a function called too"
          ";   .next   .n    stop at the next line of this function (or its caller)"
          ";   .out    .o    stop once this function has returned"
          ";   .go     .g    go on"
          ";   .stack  .bt   the calls running, innermost first"
          ";   .source .l    the source around this line"
          ";   .abort  .a    end the command here"
          ";   .help   .h    this list")
    (qv:out qv:s))
  (if qv:err (qv:out "; At an error, going on (stepping too) ends the command as the error does.")))

;; Lines k-3 to k+3 of the source, line k marked.
(defun qv:source (qv:k / qv:i qv:n)
  (setq qv:i (max 1 (- qv:k 3)) qv:n (min (length qv:src) (+ qv:k 3)))
  (if (< qv:n qv:i) (qv:out "; no source line here"))
  (while (<= qv:i qv:n)
    (qv:out (strcat (if (= qv:i qv:k) "=>" "  ") (qv:pad (itoa qv:i) 5) "  "
                    (nth (1- qv:i) qv:src)))
    (setq qv:i (1+ qv:i))))

(defun qv:pad (qv:s qv:n)
  (while (< (strlen qv:s) qv:n) (setq qv:s (strcat " " qv:s)))
  qv:s)

;; Whether the condition of the breakpoint on line k holds (T when it has none). A
;; condition that fails is reported, and stops.
(defun qv:condition (qv:k / qv:c qv:r)
  (if (setq qv:c (assoc qv:k qv:conds))
    (progn
      (setq qv:r (qv:protected (cddr qv:c)))
      (cond
        ((qv:failed qv:r)
         (qv:out (strcat "; qvbreakif: " (cadr qv:c) ": error: "
                         (vl-catch-all-error-message qv:r)))
         T)
        (qv:r T)))
    T))

(defun qv:show-watches (/ qv:r)
  (foreach qv:w qv:watches
    (setq qv:r (qv:protected (cdr qv:w)))
    (qv:out (strcat "; watch " (car qv:w) ": "
                    (if (qv:failed qv:r)
                      (strcat "error: " (vl-catch-all-error-message qv:r))
                      (qv:show qv:r))))))

;; The value of form, evaluated where the program stopped, with no stop, trace or count of
;; its own and the trail left as it was. Where the host has vl-catch-all-apply an error
;; gives its error object (see qv:failed) instead of ending the program.
(defun qv:protected (qv:form / qv:before qv:r qv:stopped qv:frames)
  (setq qv:stopped T
        qv:before (qv:place)
        qv:frames qv:stack
        qv:r (if vl-catch-all-apply
               (vl-catch-all-apply 'eval (list qv:form))
               (eval qv:form)))
  ;; An error in it left the frames of the calls it made, and maybe a defun half seen.
  (qv:set-place qv:before)
  (setq qv:stack qv:frames qv:pending nil)
  qv:r)

(defun qv:failed (qv:r)
  (and vl-catch-all-error-p (vl-catch-all-error-p qv:r)))

;; What (princ) returns, which the command line does not echo.
(setq qv:quiet (princ))

(defun qv:show-result (qv:r)
  (cond
    ((qv:failed qv:r) (qv:out (strcat "; error: " (vl-catch-all-error-message qv:r))))
    ((not (eq qv:r qv:quiet)) (qv:out "") (prin1 qv:r))))

;; (FORM) for the LISP text s, or nil after saying why it does not read (as who's
;; complaint, or at the prompt when who is nil).
(defun qv:read-text (qv:s qv:who / qv:r qv:why)
  (setq qv:why
         (cond
           ((= (qv:trim qv:s) "") "nothing to read")
           ((/= (qv:open-parens qv:s) 0) "its parentheses do not balance")
           ((not vl-catch-all-apply) (setq qv:r (list (read qv:s))) nil)
           ((qv:failed (setq qv:r (vl-catch-all-apply 'read (list qv:s))))
            (vl-catch-all-error-message qv:r))
           (T (setq qv:r (list qv:r)) nil)))
  (if qv:why
    (progn
      (qv:out (strcat "; " (if qv:who (strcat qv:who ": ") "") qv:s ": " qv:why))
      nil)
    qv:r))

;; How many parentheses the LISP text s leaves open (an open string counts as one).
(defun qv:open-parens (qv:s / qv:i qv:n qv:c qv:d qv:in)
  (setq qv:i 1 qv:n (strlen qv:s) qv:d 0)
  (while (<= qv:i qv:n)
    (setq qv:c (substr qv:s qv:i 1))
    (cond
      (qv:in
       (cond
         ((= qv:c "\\") (setq qv:i (1+ qv:i)))
         ((= qv:c "\"") (setq qv:in nil))))
      ((= qv:c "\"") (setq qv:in T))
      ((= qv:c ";")
       (while (and (< qv:i qv:n) (/= (substr qv:s (1+ qv:i) 1) "\n")) (setq qv:i (1+ qv:i))))
      ((= qv:c "(") (setq qv:d (1+ qv:d)))
      ((= qv:c ")") (setq qv:d (1- qv:d))))
    (setq qv:i (1+ qv:i)))
  (if (and qv:in (< qv:d 1)) 1 qv:d))

;;; ---------------------------------------------------------------- the stack

;; FILE:LINE: (NAME ARG ...) for each call running, innermost first. The innermost call
;; is at the last line reached; each other at the line its callee was called from.
(defun qv:print-stack (/ qv:k qv:fr)
  (setq qv:k qv:from qv:fr qv:stack)
  (while qv:fr
    (qv:out (strcat (qv:file-name) ":" (itoa qv:k) ": "
                    (qv:call-text (car qv:fr) (cdddr qv:fr))))
    (setq qv:k (cadr qv:fr) qv:fr (caddr qv:fr))))

;; How many calls are running (the load counting as one, see qv:top).
(defun qv:depth (/ qv:n qv:fr)
  (setq qv:n 0 qv:fr qv:stack)
  (while qv:fr (setq qv:n (1+ qv:n) qv:fr (caddr qv:fr)))
  qv:n)

;; Whether the outermost frame is the load's.
(defun qv:loading-frame (/ qv:fr)
  (setq qv:fr qv:stack)
  (while (caddr qv:fr) (setq qv:fr (caddr qv:fr)))
  (eq (car qv:fr) 'load))

(defun qv:file-name () (if qv:file qv:file "$work.lsp"))

;; (NAME ARG ...) as prin1 shows it, each argument cut to about 60 characters.
(defun qv:call-text (qv:name qv:args / qv:s)
  (setq qv:s (strcat "(" (qv:name-of qv:name)))
  (foreach qv:a qv:args (setq qv:s (strcat qv:s " " (qv:show qv:a))))
  (strcat qv:s ")"))

;; The name of a function of the file, given by its name or its original, as prin1
;; shows it.
(defun qv:name-of (qv:name / qv:d)
  (foreach qv:w qv:wrapped (if (eq (caddr qv:w) qv:name) (setq qv:name (car qv:w))))
  (cond
    ((setq qv:d (assoc qv:name qv:defs)) (strcase (qv:def-text qv:d)))
    (vl-symbol-name (vl-symbol-name qv:name))
    ("?")))

;; A value as prin1 shows it, cut to 60 characters.
(defun qv:show (qv:v / qv:s)
  (setq qv:s (if vl-prin1-to-string (vl-prin1-to-string qv:v) (qv:plain-text qv:v)))
  (if (> (strlen qv:s) 60) (strcat (substr qv:s 1 57) "...") qv:s))

;; Where the host has no vl-prin1-to-string: numbers, strings and lists of them as prin1
;; shows them, other values by their type.
(defun qv:plain-text (qv:v / qv:s)
  (cond
    ((null qv:v) "nil")
    ((eq qv:v T) "T")
    ((eq (type qv:v) 'INT) (itoa qv:v))
    ((eq (type qv:v) 'REAL) (rtos qv:v 2 6))
    ((eq (type qv:v) 'STR) (strcat "\"" qv:v "\""))
    ((and (eq (type qv:v) 'LIST) (listp (cdr qv:v)))
     (setq qv:s "(")
     (foreach qv:e qv:v (setq qv:s (strcat qv:s (if (= qv:s "(") "" " ") (qv:plain-text qv:e))))
     (strcat qv:s ")"))
    (T "<value>")))

;;; ---------------------------------------------------------------- loading

;; (qvdebug "FILE"): finds FILE as load does, checks that its parentheses balance, writes
;; its work file, loads it and remembers FILE. Returns what loading the source returns.
(defun qvdebug (qv:f)
  (if (qv:prepare qv:f) (qv:load-prepared) (princ)))

;; The first half of qvdebug: finds the file, checks it and writes its work file; T when
;; it is ready to load, else nil once it has said why not.
(defun qv:prepare (qv:f / qv:path)
  (cond
    ((not (eq (type qv:f) 'STR))
     (qv:out "; qvdebug: give the LISP file to debug, as a string")
     nil)
    ((not (setq qv:path (qv:find-source qv:f)))
     (qv:out (strcat "; qvdebug: " (qv:with-extension qv:f) ": no such file"))
     nil)
    ((qv:unbalanced qv:path) nil)
    (T
     (qv:fresh)                         ; a failing qvload points nowhere
     (qv:forget-other qv:path)
     ;; The application's qvprepare writes the work file as qvload does, and marks the
     ;; bodies of quoted lambdas handed to mapcar and the like, and the passes of loops
     ;; written on one line; it also tells the functions the file defines.
     (setq ::Work_defs nil)
     (if qvprepare (qvprepare qv:path) (qvload qv:path))
     (setq qv:file qv:path
           qv:src (qv:read-lines qv:path)
           qv:trimmed (mapcar 'qv:trim qv:src))
     (qv:scan "$work.lsp" (if ::Work_defs (read ::Work_defs) 'scan))
     T)))

;; The breakpoints and watches set for another file than path go, and the user is told.
;; Files are told apart by their names: the same file may be named by a relative and by a
;; full path (an editor that attached names it so).
(defun qv:forget-other (qv:path)
  (if (and qv:file (/= (strcase (qv:base-name qv:file)) (strcase (qv:base-name qv:path)))
           (or qv:breaks qv:fbreaks qv:watches))
    (progn
      (setq qv:breaks nil qv:conds nil qv:fbreaks nil qv:watches nil)
      (qv:choose)
      (qv:out (strcat "; qvdebug: the breakpoints and watches of " qv:file " are cleared")))))

;; The second half: loads the work file written by qv:prepare, and returns what load does.
;; The load is a command of its own (see qv:top): the functions get their stand-ins as
;; their defuns run, so that the calls made while loading are on the stack, stop and are
;; traced as in any command.
(defun qv:load-prepared (/ qv:r)
  (setq qv:set-error nil)
  (qv:adopt)
  ;; The load is counted, whether counting is on or not: the definitions ran.
  (qv:clear-counts)
  (setq qv:loading (if qv:counting T 'off) qv:counting T
        qv:wrapped nil qv:unwrapped nil qv:fast nil qv:pending nil)
  (qv:choose)
  (setq qv:r (qv:top 'load nil nil))
  (qv:loaded)
  ;; Functions defined by code that never ran through a marker (nested, or the last
  ;; defun of the file) get theirs now.
  (qv:wrap-all)
  (qv:fresh)
  qv:r)

;; The load is over (or failed): counting is as the user had it.
(defun qv:loaded ()
  (if qv:loading (setq qv:counting (eq qv:loading T) qv:loading nil))
  (qv:choose))

(setq qv:loading nil)   ; while loading: 'off or T, what counting was before

(defun c:qvdebug (/ qv:f)
  (setq qv:f (getstring T (if qv:file
                            (strcat "\nLISP file to debug <" qv:file ">: ")
                            "\nLISP file to debug: ")))
  (if (= qv:f "") (setq qv:f qv:file))
  (if qv:f (qvdebug qv:f))
  (princ))

;; The file load would load for name f: f with ".lsp" added when it has no extension,
;; else f; nil when there is none.
(defun qv:find-source (qv:f / qv:p)
  (cond
    ((and (/= (qv:with-extension qv:f) qv:f) (setq qv:p (findfile (qv:with-extension qv:f)))) qv:p)
    ((findfile qv:f))))

;; The last name of path f.
(defun qv:base-name (qv:f / qv:i)
  (setq qv:i (strlen qv:f))
  (while (and (> qv:i 0) (not (member (substr qv:f qv:i 1) '("/" "\\" ":"))))
    (setq qv:i (1- qv:i)))
  (substr qv:f (1+ qv:i)))

;; f with ".lsp" added when its last name has no extension.
(defun qv:with-extension (qv:f / qv:i qv:c qv:dot)
  (setq qv:i (strlen qv:f))
  (while (and (> qv:i 0) (not (member (setq qv:c (substr qv:f qv:i 1)) '("/" "\\" ":"))))
    (if (= qv:c ".") (setq qv:dot T))
    (setq qv:i (1- qv:i)))
  (if qv:dot qv:f (strcat qv:f ".lsp")))

;; Says where the parentheses of the file at path stop balancing, as the qv tool's check
;; does, and returns T; nil when they balance (or the application cannot tell).
(defun qv:unbalanced (qv:path)
  (setq ::Check_result nil)
  (if qvcheck (qvcheck qv:path))
  (if ::Check_result (progn (qv:out ::Check_result) T)))

;; The lines of a text file, first line first.
(defun qv:read-lines (qv:path / qv:h qv:s qv:r)
  (if (setq qv:h (open qv:path "r"))
    (progn
      (while (setq qv:s (read-line qv:h))
        (setq qv:r (cons qv:s qv:r)))
      (close qv:h)))
  (reverse qv:r))

;; Reads the work file: its lines that hold calls, as (LINE . TEXT) in qv:calls, the lines
;; with a marked `function` in qv:fnlines, whether it marks passes in qv:passes. The
;; functions it defines go to qv:defs, last first: defs as the application's qvprepare
;; tells them, ((NAME "NAME" LINE PARAMETERS) ...) in file order, or, with 'scan (an
;; application without qvprepare), as found in the work file. The marker of a call on
;; line N of the work file always says N (or -N).
(defun qv:scan (qv:path qv:defs-told / qv:k qv:lines qv:s qv:up qv:i)
  (setq qv:k 0 qv:calls nil qv:fnlines nil qv:defs nil qv:passes nil
        qv:lines (qv:read-lines qv:path))
  (while qv:lines
    (setq qv:s (car qv:lines)
          qv:lines (cdr qv:lines)
          qv:k (1+ qv:k))
    (if (or (qv:find "((: " qv:s 1) (qv:find "((:? " qv:s 1))
      (progn
        (setq qv:calls (cons (cons qv:k qv:s) qv:calls)
              qv:up (strcase qv:s))
        (if (qv:find " FUNCTION) " qv:up 1) (setq qv:fnlines (cons qv:k qv:fnlines)))
        (if (or (qv:find "((: -" qv:s 1) (qv:find "((:? -" qv:s 1)) (setq qv:passes T))
        (setq qv:i 1)
        (if (eq qv:defs-told 'scan)
          (while (setq qv:i (qv:find-defun qv:up qv:i))
            (qv:add-def (strcat (substr qv:s qv:i) " " (qv:join qv:lines 8)) qv:k))))))
  (setq qv:calls (reverse qv:calls))
  (if (listp qv:defs-told) (setq qv:defs (reverse qv:defs-told)))
  ;; ((LINE DEF ...) ...): the functions each line with a defun defines.
  (setq qv:def-lines nil)
  (foreach qv:d (reverse qv:defs)
    (if (setq qv:i (assoc (qv:def-line qv:d) qv:def-lines))
      (setq qv:def-lines (subst (append qv:i (list qv:d)) qv:i qv:def-lines))
      (setq qv:def-lines (cons (list (qv:def-line qv:d) qv:d) qv:def-lines)))))

(setq qv:def-lines nil)

;; Where the text after the next marker of DEFUN or DEFUN-Q, "((: N DEFUN) ", of the
;; upper-cased line s begins, from position i on; nil when there is none.
(defun qv:find-defun (qv:s qv:i / qv:at qv:j qv:next)
  (while (and (not qv:next) (setq qv:at (qv:find "((: " qv:s qv:i)))
    (setq qv:j (+ qv:at 4)
          qv:i qv:j)
    (while (member (substr qv:s qv:j 1) '("0" "1" "2" "3" "4" "5" "6" "7" "8" "9"))
      (setq qv:j (1+ qv:j)))
    (cond
      ((= (substr qv:s qv:j 8) " DEFUN) ") (setq qv:next (+ qv:j 8)))
      ((= (substr qv:s qv:j 10) " DEFUN-Q) ") (setq qv:next (+ qv:j 10)))))
  qv:next)

;; The first n lines of l, joined by blanks.
(defun qv:join (qv:l qv:n / qv:r)
  (setq qv:r "")
  (while (and qv:l (> qv:n 0))
    (setq qv:r (strcat qv:r " " (car qv:l)) qv:l (cdr qv:l) qv:n (1- qv:n)))
  qv:r)

;; Reads "NAME (PARAMETERS) ..." from the text after a marked defun on line k into qv:defs.
(defun qv:add-def (qv:s qv:k / qv:name qv:text qv:params qv:i)
  (setq qv:s (qv:trim qv:s)
        qv:i (qv:token-end qv:s))
  (if (> qv:i 1)
    (progn
      (setq qv:text (substr qv:s 1 (1- qv:i))
            qv:name (read qv:text)
            qv:s (qv:trim (substr qv:s qv:i)))
      (cond
        ((= (substr qv:s 1 1) "(")
         (setq qv:i (qv:list-end qv:s))
         (if qv:i (setq qv:params (read (substr qv:s 1 qv:i)))))
        (T (setq qv:i 1)))
      (if (and qv:i (eq (type qv:name) 'SYM) (listp qv:params))
        (setq qv:defs (cons (list qv:name qv:text qv:k qv:params) qv:defs))))))

;; The position just past the token at the start of s.
(defun qv:token-end (qv:s / qv:i qv:n)
  (setq qv:i 1 qv:n (strlen qv:s))
  (while (and (<= qv:i qv:n) (not (member (substr qv:s qv:i 1) '(" " "\t" "(" ")" "\"" "'"))))
    (setq qv:i (1+ qv:i)))
  qv:i)

;; The position of the ")" that closes the list at the start of s, or nil.
(defun qv:list-end (qv:s / qv:i qv:n qv:depth qv:c qv:at)
  (setq qv:i 1 qv:n (strlen qv:s) qv:depth 0)
  (while (and (not qv:at) (<= qv:i qv:n))
    (setq qv:c (substr qv:s qv:i 1))
    (cond
      ((= qv:c "(") (setq qv:depth (1+ qv:depth)))
      ((= qv:c ")") (if (= (setq qv:depth (1- qv:depth)) 0) (setq qv:at qv:i))))
    (setq qv:i (1+ qv:i)))
  qv:at)

;; The position of pat in s from position i on, or nil.
(defun qv:find (qv:pat qv:s qv:i / qv:m qv:n qv:at)
  (setq qv:m (strlen qv:pat)
        qv:n (- (strlen qv:s) qv:m -1))
  (while (and (not qv:at) (<= qv:i qv:n))
    (if (= (substr qv:s qv:i qv:m) qv:pat) (setq qv:at qv:i))
    (setq qv:i (1+ qv:i)))
  qv:at)

;;; ---------------------------------------------------------------- commands

;; (qvtrace T) traces lines, (qvtrace 'NAME) function NAME, (qvtrace "*") every function
;; of the file; (qvtrace nil) ends every trace.
(defun qvtrace (qv:on)
  (setq qv:said nil)
  (cond
    ((null qv:on) (setq qv:tracing nil qv:ftraces nil))
    ((eq qv:on T) (setq qv:tracing T))
    ((and (eq (type qv:on) 'STR) (= qv:on "*")) (setq qv:ftraces T))
    ((eq (type qv:on) 'SYM)
     (qv:check-function "qvtrace" qv:on)
     (if (and (not (eq qv:ftraces T)) (not (member qv:on qv:ftraces)))
       (setq qv:ftraces (cons qv:on qv:ftraces))))
    (T (qv:out "; qvtrace: give T, nil, a function name, or \"*\" for every function of the file")))
  (qv:choose)
  (qv:said-then (if (or qv:tracing qv:ftraces) T)))

;; Warns when name is no function of the debugged file (its stand-in is what stops and
;; traces), and returns T then.
(defun qv:check-function (qv:who qv:name)
  (if (and qv:file (not (assoc qv:name qv:defs)))
    (progn (qv:out (strcat "; " qv:who ": " qv:file " defines no such function")) T)))

;; (qvbreak LINE) adds a breakpoint and returns the breakpoint lines; (qvbreak 'NAME)
;; stops on entry to function NAME and returns those functions; (qvbreak nil) clears them
;; all.
(defun qvbreak (qv:k)
  (setq qv:said nil)
  (cond
    ((null qv:k) (setq qv:breaks nil qv:conds nil qv:fbreaks nil) (qv:choose) nil)
    ((and (eq (type qv:k) 'INT) (> qv:k 0)) (qv:add-break qv:k nil) (qv:said-then qv:breaks))
    ((and (eq (type qv:k) 'SYM) (not (eq qv:k T)))
     (if (not (or (qv:check-function "qvbreak" qv:k) (member qv:k qv:fbreaks)))
       (setq qv:fbreaks (append qv:fbreaks (list qv:k))))
     (qv:choose)
     (qv:said-then qv:fbreaks))
    (T (qv:out "; qvbreak: give a line number, a function name, or nil") (princ))))

;; (qvbreakif LINE "EXPR"): a breakpoint on LINE that stops only where EXPR is non-nil.
(defun qvbreakif (qv:k qv:e / qv:form)
  (setq qv:said nil)
  (cond
    ((not (and (eq (type qv:k) 'INT) (> qv:k 0) (eq (type qv:e) 'STR)))
     (qv:out "; qvbreakif: give a line number and an expression as a string: (qvbreakif 12 \"(> i 3)\")")
     (princ))
    ((setq qv:form (qv:read-text qv:e "qvbreakif"))
     (qv:add-break qv:k (cons qv:e (car qv:form)))
     (qv:said-then qv:breaks))
    ((princ))))

;; Adds a breakpoint on line k, with the condition c = (TEXT . FORM), or none (nil); none
;; on a line of the debugged file without calls, where the program never stops.
(defun qv:add-break (qv:k qv:c)
  (if (and qv:file (not (assoc qv:k qv:calls)))
    (qv:out (strcat "; qvbreak: " qv:file ":" (itoa qv:k)
                    ": no call on this line, the program never stops here: no breakpoint"))
    (progn
      (if (not (member qv:k qv:breaks))
        (setq qv:breaks (qv:insert-number qv:k qv:breaks)))
      (setq qv:conds (qv:without-key qv:k qv:conds))
      (if qv:c (setq qv:conds (cons (cons qv:k qv:c) qv:conds)))
      (qv:choose))))

;; The entries of the association list l whose key is not k.
(defun qv:without-key (qv:k qv:l / qv:r)
  (foreach qv:e qv:l (if (/= (car qv:e) qv:k) (setq qv:r (cons qv:e qv:r))))
  (reverse qv:r))

;; Lists the breakpoints.
(defun qvbreaks (/ qv:c)
  (if (not (or qv:breaks qv:fbreaks)) (qv:out "; qvbreaks: no breakpoint is set"))
  (foreach qv:k qv:breaks
    (qv:out (strcat (qv:where qv:k)
                    (if (setq qv:c (assoc qv:k qv:conds)) (strcat "    if " (cadr qv:c)) ""))))
  (foreach qv:f qv:fbreaks
    (qv:out (strcat "; on entry to " (qv:name-of qv:f))))
  (princ))

(defun qv:insert-number (qv:k qv:l / qv:r)
  (while (and qv:l (< (car qv:l) qv:k))
    (setq qv:r (cons (car qv:l) qv:r) qv:l (cdr qv:l)))
  (append (reverse qv:r) (cons qv:k qv:l)))

;; (qvonerror T): an error stops where it happened, the program's variables still bound.
(defun qvonerror (qv:on)
  (setq qv:onerror (if qv:on T)))

;; (qvwatch "EXPR") shows EXPR's value at every stop and returns the watches;
;; (qvwatch nil) forgets them all.
(defun qvwatch (qv:e / qv:form)
  (cond
    ((null qv:e) (setq qv:watches nil))
    ((not (eq (type qv:e) 'STR))
     (qv:out "; qvwatch: give an expression as a string, such as \"(length counts)\", or nil")
     (princ))
    ((setq qv:form (qv:read-text qv:e "qvwatch"))
     (setq qv:watches (append qv:watches (list (cons qv:e (car qv:form)))))
     (mapcar 'car qv:watches))
    ((princ))))

;; Prints the calls of the file's functions running, innermost first.
(defun qvstack ()
  (cond
    (qv:stack (qv:print-stack))
    ((not qv:stacking) (qv:out "; qvstack: no stack is kept while qv:stacking is nil"))
    (T (qv:out "; qvstack: no function of the debugged file is running")))
  (princ))

;; How many times the program arrived at line k since counting began.
(defun qvhits (qv:k)
  (if (eq (type qv:k) 'INT) (qv:hits qv:k) 0))

;; (qvcount T) counts the arrivals at each line from now on, added to those of the load
;; (qvdebug counts the load always, and starts every count afresh); (qvcount nil) stops.
(defun qvcount (qv:on)
  (setq qv:counting (if qv:on T))
  (qv:choose)
  qv:counting)

;; (qvlcov "FILE") writes the hits of each line with calls as an lcov tracefile (through
;; the application's qvtracefile) and returns FILE.
(defun qvlcov (qv:f / qv:s qv:n qv:m)
  (cond
    ((not (eq (type qv:f) 'STR))
     (qv:out "; qvlcov: give the file to write, as a string, such as \"qv.info\"")
     (princ))
    ((not qv:file) (qv:out "; qvlcov: no file is debugged: (qvdebug \"FILE\") first") (princ))
    ((not qv:counting)
     (qv:out "; qvlcov: nothing is counted: (qvcount T) counts from now on")
     (princ))
    (T
     (setq qv:s "" qv:n 0 qv:m 0)
     (foreach qv:e qv:calls
       (setq qv:m (1+ qv:m)
             qv:s (strcat qv:s (itoa (car qv:e)) "," (itoa (qv:hits (car qv:e))) " "))
       (if (> (qv:hits (car qv:e)) 0) (setq qv:n (1+ qv:n))))
     (qvtracefile qv:f qv:file qv:s)
     (qv:out (strcat "; qvlcov: " qv:f ": " (itoa qv:n) " of " (itoa qv:m)
                     " lines with calls reached"))
     (qv:said-then qv:f))))

;; Lists the lines with calls that never ran, then how many lines ran.
(defun qvcover (/ qv:n qv:m)
  (if (not qv:counting)
    (qv:out "; qvcover: nothing is counted: (qvcount T) counts from now on")
    (progn
      (setq qv:n 0 qv:m 0)
      (foreach qv:e qv:calls
        (setq qv:m (1+ qv:m))
        (if (= (qv:hits (car qv:e)) 0)
          (qv:say (car qv:e))
          (setq qv:n (1+ qv:n))))
      (qv:out (strcat "; qvcover: " (itoa qv:n) " of " (itoa qv:m) " lines with calls reached"))))
  (princ))

;;; ---------------------------------------------------------------- the editor's adapter

;; The qv tool's debug adapter (qv dap) drives the debugger through the console: it types
;; (qv:rx "TEXT") at the command line or at a stop, and .go .step .next .out at a stop,
;; or .on to go on as before a stop the editor is not to see (a hit count not reached, a
;; log message, a pause to change breakpoints): with the step under way, if any.
;; The first qv:rx turns the remote mode on: from then on a stop is not shown but told,
;; and the stop prompt asks without words. What is told goes on lines of their own that
;; start with character 1 and "qv " (qv:mark), fields separated by tabs:
;;   stop KIND LINE TEXT     a stop: KIND breakpoint, function breakpoint, step or
;;                           exception (TEXT the error's message)
;;   = TYPE VALUE            the answer of qv:rx: the value's type and its prin1 text
;;   ! MESSAGE               qv:rx could not read or evaluate its text
;;   ask COMMAND             the stop prompt, followed by what was typed
;; and the records of the functions below, before the answer. Remote mode needs
;; vl-catch-all-apply.
(setq qv:remote nil
      qv:error-text ""   ; the message of the last error
      qv:mark (strcat (chr 1) "qv "))

(defun qv:tell (qv:s)
  (if (and qv:link (not qv:piped))
    (qvsend (strcat qv:mark qv:s))
    (princ (strcat "\n" qv:mark qv:s "\n"))))

;; What the adapter typed: the console's next line, or the editor's through the add-on
;; once linked (qvserve). When the editor has gone, the remote mode ends and the program
;; goes on as without it (see qv:unlink).
(defun qv:remote-line (qv:prompt)
  (if (and qv:link (not qv:piped))
    (progn
      (qvrecv)
      (if (null qv:received) (qv:unlink))
      (if qv:received qv:received ""))
    (getstring T qv:prompt)))

;; Whether the editor asked to pause; if so, the program stops at this call.
(defun qv:poll ()
  (setq qv:pause nil)
  (qvpoll)
  (if qv:pause (progn (qv:cut-step) (setq qv:stop-at 'pause))))

(setq qv:pause nil qv:polls 0)

;; The editor went away: its breakpoints and break on error go with it, and the program
;; runs on as without the debugger's stops.
(defun qv:unlink ()
  (setq qv:link nil qv:piped nil qv:remote nil
        qv:breaks nil qv:conds nil qv:fbreaks nil qv:onerror nil qv:stop-at nil)
  (qv:choose))

;; (qvserve PORT) or (qvserve nil) for port 7726: lets an editor attach (qv dap's attach)
;; through the add-on, on the loopback interface only. Prints the port and the token the
;; editor must give, waits for it, and answers what it asks (breakpoints, evaluations)
;; until it is ready; the command line is then free to run the program, and its stops go
;; to the editor. When the editor goes away, the program goes on and later stops are the
;; stop prompt's again.
(defun qvserve (qv:port / qv:s)
  (setq qv:link nil qv:piped nil)
  ;; The port goes as text: the host hands the application 16-bit integers only.
  (cond
    ((null qv:port) (qvlisten))
    ((eq (type qv:port) 'INT) (qvlisten (itoa qv:port)))
    ((qvlisten qv:port)))
  (if qv:link
    (progn
      (setq qv:remote T)
      (qv:choose)
      (while (and qv:link (/= (setq qv:s (qv:remote-line "")) ".run"))
        (if (= (substr qv:s 1 1) "(") (eval (read qv:s))))
      (if qv:link (qv:out (strcat "; qvserve: the editor is attached through " qv:link)))))
  (princ))

(setq qv:link nil qv:piped nil qv:received nil)

;; Loads the file the adapter prepared (qv:prepare) and tells "loaded" once it has: typed
;; at the command line, so that the load's output and errors are the console's.
(defun qv:rload ()
  (qv:load-prepared)
  (qv:tell "loaded")
  (princ))

;; For a program the adapter launched in the console, which it drives through the
;; console's input and output: a link on a port the system picks (qvlisten prints it and
;; the token) carries only the editor's word to pause (qv:piped T).
(defun qv:rlisten ()
  (setq qv:link nil qv:piped nil)
  (qvlisten "0")
  (setq qv:piped T qv:remote T)
  (qv:choose)
  (princ))

;; Evaluates the LISP text s where the program is (as at the stop prompt) and tells its
;; value, or why it failed.
(defun qv:rx (qv:s / qv:r qv:why)
  (setq qv:remote T)
  (cond
    ((= (qv:trim qv:s) "") (setq qv:why "nothing to evaluate"))
    ((/= (qv:open-parens qv:s) 0) (setq qv:why "its parentheses do not balance"))
    ((qv:failed (setq qv:r (vl-catch-all-apply 'read (list qv:s))))
     (setq qv:why (vl-catch-all-error-message qv:r)))
    ((qv:failed (setq qv:r (qv:protected qv:r)))
     (setq qv:why (vl-catch-all-error-message qv:r))))
  (qv:tell (if qv:why
             (strcat "!\t" qv:why)
             (strcat "=\t" (qv:type-text qv:r) "\t" (qv:full-text qv:r))))
  (princ))

;; The type of v as its name (nil for nil).
(defun qv:type-text (qv:v) (if qv:v (vl-prin1-to-string (type qv:v)) "nil"))

;; v as prin1 shows it, cut to 2000 characters.
(defun qv:full-text (qv:v / qv:s)
  (setq qv:s (vl-prin1-to-string qv:v))
  (if (> (strlen qv:s) 2000) (strcat (substr qv:s 1 1997) "...") qv:s))

;; Tells "frame NAME LINE" for each call running, innermost first (one frame at the line
;; reached when no function of the file runs); returns how many.
(defun qv:rframes (/ qv:k qv:fr qv:n)
  (setq qv:k qv:from qv:fr qv:stack qv:n 0)
  (if (not qv:fr) (progn (qv:tell (strcat "frame\t" (qv:file-name) "\t" (itoa qv:k))) 1)
    (progn
      (while qv:fr
        (qv:tell (strcat "frame\t"
                         (if (eq (car qv:fr) 'load) (qv:file-name) (qv:name-of (car qv:fr)))
                         "\t" (itoa qv:k)))
        (setq qv:k (cadr qv:fr) qv:fr (caddr qv:fr) qv:n (1+ qv:n)))
      qv:n)))

;; Frame n of the calls running, 0 the innermost; nil when there is none.
(defun qv:rframe (qv:n / qv:fr)
  (setq qv:fr qv:stack)
  (while (and qv:fr (> qv:n 0)) (setq qv:fr (caddr qv:fr) qv:n (1- qv:n)))
  qv:fr)

;; The parameters and locals of the function of frame fr, as (PARAMETERS LOCALS).
(defun qv:rnames (qv:fr / qv:d qv:ps qv:ls)
  (foreach qv:w qv:wrapped (if (eq (caddr qv:w) (car qv:fr)) (setq qv:d (assoc (car qv:w) qv:defs))))
  (setq qv:ps (qv:def-params qv:d))
  (while (and qv:ps (not (eq (car qv:ps) '/)))
    (setq qv:ls (cons (car qv:ps) qv:ls) qv:ps (cdr qv:ps)))
  (list (reverse qv:ls) (cdr qv:ps)))

;; Tells "var KIND NAME EXPR TYPE VALUE" for each argument (KIND arg) and local (local)
;; of frame n, and each name of bound (bound) that is neither: the variables of the loops
;; and lambdas around its line. EXPR is what gives the value: the name, or for an argument
;; hidden by a call inside with a variable of the same name the value it was called with.
;; A hidden local or bound name is left out; hiding holds the names the loops and lambdas
;; of the calls inside bind.
(defun qv:rvars (qv:n qv:bound qv:hiding / qv:fr qv:names qv:inner qv:i qv:k qv:x)
  (setq qv:fr (qv:rframe qv:n) qv:names (qv:rnames qv:fr) qv:i 0 qv:inner qv:hiding)
  (while (< qv:i qv:n)
    (setq qv:x (qv:rnames (qv:rframe qv:i))
          qv:inner (append (car qv:x) (cadr qv:x) qv:inner)
          qv:i (1+ qv:i)))
  (setq qv:k 0)
  (foreach qv:p (car qv:names)
    (qv:rvar "arg" qv:p
             (if (member qv:p qv:inner)
               (strcat "(nth " (itoa qv:k) " (cdddr (qv:rframe " (itoa qv:n) ")))")
               (qv:sym-text qv:p)))
    (setq qv:k (1+ qv:k)))
  (foreach qv:p (cadr qv:names)
    (if (not (member qv:p qv:inner)) (qv:rvar "local" qv:p (qv:sym-text qv:p))))
  (foreach qv:p qv:bound
    (if (not (or (member qv:p qv:inner) (member qv:p (car qv:names)) (member qv:p (cadr qv:names))))
      (progn
        (qv:rvar "bound" qv:p (qv:sym-text qv:p))
        (setq qv:inner (cons qv:p qv:inner)))))
  (princ))

(defun qv:sym-text (qv:p) (strcase (vl-prin1-to-string qv:p) T))

(defun qv:rvar (qv:kind qv:p qv:x / qv:v)
  (setq qv:v (qv:protected (read qv:x)))
  (qv:tell (strcat "var\t" qv:kind "\t" (qv:sym-text qv:p) "\t" qv:x "\t"
                   (if (qv:failed qv:v) "error" (qv:type-text qv:v)) "\t"
                   (if (qv:failed qv:v) (vl-catch-all-error-message qv:v) (qv:full-text qv:v)))))

;; Tells "item INDEX TYPE VALUE" for the elements of the list v (at most 1000), or
;; "item car ..." and "item cdr ..." for a dotted pair.
(defun qv:ritems (qv:v / qv:i)
  (if (and qv:v (listp qv:v) (not (listp (cdr qv:v))))
    (progn
      (qv:tell (strcat "item\tcar\t" (qv:type-text (car qv:v)) "\t" (qv:full-text (car qv:v))))
      (qv:tell (strcat "item\tcdr\t" (qv:type-text (cdr qv:v)) "\t" (qv:full-text (cdr qv:v)))))
    (progn
      (setq qv:i 0)
      (while (and qv:v (listp qv:v) (< qv:i 1000))
        (qv:tell (strcat "item\t" (itoa qv:i) "\t" (qv:type-text (car qv:v)) "\t"
                         (qv:full-text (car qv:v))))
        (setq qv:v (cdr qv:v) qv:i (1+ qv:i)))))
  (princ))

;; Sets the breakpoint lines to ks, with the conditions cs ((LINE . "EXPR") ...), and
;; tells "line K 1" for each line with calls, "line K 0" for the others, "cond K MESSAGE"
;; for a condition that does not read.
(defun qv:rlines (qv:ks qv:cs / qv:f qv:bad)
  (setq qv:breaks nil qv:conds nil)
  (foreach qv:c qv:cs
    (setq qv:f (if (/= (qv:open-parens (cdr qv:c)) 0)
                 "its parentheses do not balance"
                 (vl-catch-all-apply 'read (list (cdr qv:c)))))
    (cond
      ((eq (type qv:f) 'STR) (setq qv:bad (cons (cons (car qv:c) qv:f) qv:bad)))
      ((qv:failed qv:f)
       (setq qv:bad (cons (cons (car qv:c) (vl-catch-all-error-message qv:f)) qv:bad)))
      ((setq qv:conds (cons (cons (car qv:c) (cons (cdr qv:c) qv:f)) qv:conds)))))
  ;; A breakpoint whose condition does not read never stops.
  (foreach qv:k qv:ks
    (if (not (or (member qv:k qv:breaks) (assoc qv:k qv:bad)))
      (setq qv:breaks (qv:insert-number qv:k qv:breaks)))
    (qv:tell (strcat "line\t" (itoa qv:k) "\t" (if (assoc qv:k qv:calls) "1" "0"))))
  (foreach qv:b (reverse qv:bad)
    (qv:tell (strcat "cond\t" (itoa (car qv:b)) "\t" (cdr qv:b))))
  (qv:choose)
  (princ))

;; Sets the function breakpoints to the functions named in names (strings) and tells
;; "fn NAME 1" for each function of the file, "fn NAME 0" for the others.
(defun qv:rfns (qv:names / qv:sym)
  (setq qv:fbreaks nil)
  (foreach qv:s qv:names
    (setq qv:sym (vl-catch-all-apply 'read (list qv:s)))
    (if (and (not (qv:failed qv:sym)) (eq (type qv:sym) 'SYM))
      (setq qv:fbreaks (append qv:fbreaks (list qv:sym))))
    (qv:tell (strcat "fn\t" qv:s "\t" (if (and (eq (type qv:sym) 'SYM) (assoc qv:sym qv:defs)) "1" "0"))))
  (qv:choose)
  (princ))

(princ)
