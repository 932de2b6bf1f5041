;;; qv.lsp - the LISP side of the qv debugger.
;;;
;;; Load it once, after the qv application:  (load "qv.lsp")
;;;
;;;   (qvdebug "FILE")  or the command QVDEBUG
;;;        checks that FILE's parentheses balance, writes its work file with qvload, loads
;;;        it, and remembers FILE. From then on an error in the program shows, after
;;;        "; error: MESSAGE", the last call reached as FILE:LINE: TEXT and the lines the
;;;        failing command reached before it.
;;;   (qvtrace T) / (qvtrace nil)   print FILE:LINE: TEXT for every call reached
;;;   (qvbreak LINE)                stop when the program arrives at LINE; (qvbreak nil)
;;;                                 clears every breakpoint
;;;   (qvcount T) / (qvcount nil)   count the arrivals at each line from now on, or stop
;;;   (qvcover)                     list the lines with calls that were never reached
;;;   (qvhits LINE)                 how many times the program arrived at LINE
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
      qv:defs nil        ; (NAME TEXT . PARAMETERS) for each function the file defines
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
)

;; What `function` stands for, to recognise it in the marker.
(setq qv:function function)

;;; ---------------------------------------------------------------- the marker

;; (: LINE F) runs before every marked call and returns what the call applies. It is one
;; of three functions (see qv:choose): qv:lean while nothing is traced, counted or stopped
;; at, qv:lean-f the same for a file with a marked `function`, qv:full otherwise.
;;
;; The program "arrives" at a line when a call there follows a call on another line: the
;; arrival goes on the trail, counts as a hit of the line, and is where a breakpoint stops.
;; A call on the line of the last arrival costs one comparison: qv:line is that line (0 on
;; a line with a marked `function`, whose calls all take the long way). An arrival in a
;; command whose *error* is still the debugger's moves the trail on in one setq: the
;; trail is nine variables, so it costs no memory and never needs cutting back. The rest
;; (a changed *error*, code run outside a command, `function`) goes to qv:arrive.
(defun qv:lean (qv:ln qv:fn)
  (cond
    ((= qv:ln qv:line) qv:fn)
    ((eq *error* qv:expect)
     (setq qv:t8 qv:t7 qv:t7 qv:t6 qv:t6 qv:t5 qv:t5 qv:t4 qv:t4 qv:t3 qv:t3 qv:t2 qv:t2 qv:t1
           qv:t1 qv:here qv:here qv:ln qv:line qv:ln)
     qv:fn)
    ((qv:arrive qv:ln qv:fn))))

(defun qv:lean-f (qv:ln qv:fn)
  (if (= qv:ln qv:line) qv:fn (qv:arrive qv:ln qv:fn)))

(defun qv:arrive (qv:ln qv:fn)
  (if (/= qv:ln qv:here)
    (setq qv:t8 qv:t7 qv:t7 qv:t6 qv:t6 qv:t5 qv:t5 qv:t4 qv:t4 qv:t3 qv:t3 qv:t2 qv:t2 qv:t1
          qv:t1 qv:here qv:here qv:ln
          qv:line (if (and qv:fnlines (member qv:ln qv:fnlines)) 0 qv:ln)))
  (if (eq qv:expect 'outside)
    ;; Code of the file outside a command: the load, or a command that an error ended
    ;; before the debugger's handler ran (the program's own caught it first).
    (progn
      (if qv:unwrapped (qv:rewrap))
      (or (eq *error* qv:set-error) (qv:adopt)))
    (if (not (eq *error* qv:expect)) (setq qv:expect (qv:adopt))))
  ;; ((: 1 function) ((: 1 lambda) (x) ...)): the marked lambda is a call that makes the
  ;; function, so `function` must let its argument be evaluated.
  (if (eq qv:fn qv:function) qv:identity qv:fn))

(defun qv:full (qv:ln qv:fn / qv:new)
  (if qv:tracing (qv:say qv:ln))
  (setq qv:new (/= qv:ln qv:here)
        qv:fn (qv:arrive qv:ln qv:fn))
  (if qv:new
    (progn
      (if qv:counting (qv:count qv:ln))
      (if (and qv:breaks (member qv:ln qv:breaks)) (qv:break qv:ln))))
  qv:fn)

(defun qv:choose ()
  (setq : (cond
            ((or qv:tracing qv:breaks qv:counting) qv:full)
            (qv:fnlines qv:lean-f)
            (qv:lean))))

(setq : qv:lean)

(defun qv:identity (qv:x) qv:x)

;; A new command: nothing of the commands before it, or of the load, is its trail.
(defun qv:fresh ()
  (setq qv:here 0 qv:line 0
        qv:t1 0 qv:t2 0 qv:t3 0 qv:t4 0 qv:t5 0 qv:t6 0 qv:t7 0 qv:t8 0))

;; The trail, most recent first, from qv:here on.
(defun qv:trail (/ qv:r)
  (foreach qv:k (list qv:t8 qv:t7 qv:t6 qv:t5 qv:t4 qv:t3 qv:t2 qv:t1 qv:here)
    (if (> qv:k 0) (setq qv:r (cons qv:k qv:r))))
  qv:r)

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
;; is loaded, each of its functions is replaced by a stand-in of the same parameters that
;; calls it through qv:top; qv:top puts the originals back while the command runs (so
;; that the calls inside it cost nothing more), and the stand-ins again when it ends.
;; qv:top binds qv:expect for the command's duration: the binding goes when the command
;; ends, by an error too. An error that the debugger's handler reports puts the stand-ins
;; back as well.
(defun qv:top (qv:f qv:args / qv:expect qv:r)
  (qv:fresh)
  (qv:unwrap)
  (if (not (eq *error* qv:set-error)) (qv:adopt))
  (setq qv:expect qv:set-error
        qv:r (apply qv:f qv:args))
  (qv:rewrap)
  (qv:fresh)
  qv:r)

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
(defun qv:wrap-all (/ qv:fn qv:orig qv:args)
  (setq qv:wrapped nil qv:unwrapped nil)
  (foreach qv:d qv:defs
    (setq qv:fn (eval (car qv:d)))
    ;; A defun-q function stays the list it is: programs read and change such lists.
    (if (and (eq (type qv:fn) 'USUBR)
             (not (assoc (car qv:d) qv:wrapped))
             (not (eq (car qv:d) '*error*)))
      (progn
        (setq qv:orig (read (strcat "qv:f:" (cadr qv:d)))
              qv:args (qv:arg-names (cddr qv:d)))
        (set qv:orig qv:fn)
        (eval (list 'defun (car qv:d) qv:args
                    (list 'qv:top (list 'quote qv:orig) (cons 'list qv:args))))
        (setq qv:wrapped (cons (list (car qv:d) (eval (car qv:d)) qv:fn) qv:wrapped))))))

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

(defun qv:count (qv:k)
  (setq qv:c (qv:counter qv:k))
  (set qv:c (1+ (cond ((eval qv:c)) (0)))))

;; How many times the program arrived at line k.
(defun qv:hits (qv:k / qv:n)
  (if (setq qv:n (eval (qv:counter qv:k))) qv:n 0))

(defun qv:clear-counts ()
  (foreach qv:e qv:calls (set (qv:counter (car qv:e)) nil)))

;;; ---------------------------------------------------------------- messages

;; Prints s on a line of its own.
(defun qv:out (qv:s) (princ (strcat "\n" qv:s)))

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

(defun qv:say (qv:k) (qv:out (qv:where qv:k)))

;;; ---------------------------------------------------------------- errors

;; The handler that stands in for the host's own: the message as the host shows it, then
;; where the program was.
(defun qv:error (qv:msg)
  (qv:out (strcat "; error: " (qv:message qv:msg)))
  (qv:position)
  (princ))

;; The handler while the program has one of its own: the program's handler runs as it
;; would without the debugger, then the position follows. Where the host can catch an
;; error (vl-catch-all-apply), an error in the program's handler is shown with where it
;; happened, then the error it was handling.
(defun qv:wrap (qv:msg / qv:h qv:before qv:r)
  ;; While it runs, the program's handler is *error*, as without the debugger.
  (setq qv:h qv:user-error
        *error* qv:h
        qv:set-error qv:h
        qv:msg (qv:message qv:msg))
  (if (not (eq qv:expect 'outside)) (setq qv:expect qv:h))
  ;; The handler's own calls move the position: keep the one of the error.
  (setq qv:before (qv:trail))
  (if vl-catch-all-apply
    (setq qv:r (vl-catch-all-apply qv:h (list qv:msg)))
    (qv:h qv:msg))
  (if (and qv:r vl-catch-all-error-p (vl-catch-all-error-p qv:r))
    (progn
      (qv:out (strcat "; error: " (qv:message (vl-catch-all-error-message qv:r))))
      (if (> qv:here 0) (qv:say qv:here))
      (qv:out (strcat "; the program's *error* failed there, handling: " qv:msg))))
  (qv:set-trail qv:before)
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

;; The last call reached and the trail before it; then the slate is clean, so that a
;; later error outside the program does not point into it.
(defun qv:position (/ qv:l qv:n)
  (if (> qv:here 0)
    (progn
      (qv:say qv:here)
      (setq qv:l (cdr (qv:trail)) qv:n 8)
      (if qv:l (qv:out "; reached before it, most recent first:"))
      (while (and qv:l (> qv:n 0))
        (qv:say (car qv:l))
        (setq qv:l (cdr qv:l) qv:n (1- qv:n)))))
  (qv:fresh)
  (qv:loaded)
  (qv:rewrap)
  (princ))

;; The message as the plain program would get it. A marked name with no function makes
;; the call fail as "bad function: nil", since the marker passes the name's value, not
;; the name (and must pass nil on: a cond clause (found ...) is marked too, and its test
;; is the marker). The plain program fails at the first such name it evaluates: the
;; first on the failing line, since a call's name is evaluated before its arguments.
(defun qv:message (qv:msg / qv:name)
  (if (and (= qv:msg "bad function: nil") (> qv:here 0))
    (progn
      (foreach qv:sym (qv:marked-names (cdr (assoc qv:here qv:calls)))
        (if (and (null qv:name) (eq (type qv:sym) 'SYM) (null (eval qv:sym)))
          (setq qv:name qv:sym)))
      (if qv:name
        (strcat "no function definition: " (strcase (qv:name-text qv:name)))
        qv:msg))
    qv:msg))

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
  (while (/= "" (setq qv:s (getstring T "\nExpression <go on>: ")))
    (qv:out "")
    (prin1 (eval (read qv:s)))))

;;; ---------------------------------------------------------------- loading

;; (qvdebug "FILE"): finds FILE as load does, checks that its parentheses balance, writes
;; its work file, loads it and remembers FILE. Returns what loading the source returns.
(defun qvdebug (qv:f / qv:path qv:r)
  (cond
    ((not (eq (type qv:f) 'STR))
     (qv:out "; qvdebug: give the LISP file to debug, as a string")
     (princ))
    ((not (setq qv:path (qv:find-source qv:f)))
     (qv:out (strcat "; qvdebug: " (qv:with-extension qv:f) ": no such file"))
     (princ))
    ((qv:unbalanced qv:path) (princ))
    (T
     (qv:fresh)                         ; a failing qvload points nowhere
     (qvload qv:path)
     (setq qv:file qv:path
           qv:src (qv:read-lines qv:path))
     (qv:scan "$work.lsp")
     (setq qv:set-error nil)
     (qv:adopt)
     ;; The load is counted, whether counting is on or not: the definitions ran.
     (qv:clear-counts)
     (setq qv:loading (if qv:counting T 'off) qv:counting T)
     (qv:choose)
     (setq qv:r (load "$work.lsp"))
     (qv:loaded)
     ;; What ran while loading is no part of any command.
     (qv:wrap-all)
     (qv:fresh)
     qv:r)))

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
;; with a marked `function` in qv:fnlines, and the functions it defines in qv:defs. The
;; marker of a call on line N of the work file always says N.
(defun qv:scan (qv:path / qv:k qv:lines qv:s qv:up qv:i)
  (setq qv:k 0 qv:calls nil qv:fnlines nil qv:defs nil
        qv:lines (qv:read-lines qv:path))
  (while qv:lines
    (setq qv:s (car qv:lines)
          qv:lines (cdr qv:lines)
          qv:k (1+ qv:k))
    (if (qv:find "((: " qv:s 1)
      (progn
        (setq qv:calls (cons (cons qv:k qv:s) qv:calls)
              qv:up (strcase qv:s))
        (if (qv:find " FUNCTION) " qv:up 1) (setq qv:fnlines (cons qv:k qv:fnlines)))
        (setq qv:i 1)
        (while (setq qv:i (qv:find-defun qv:up qv:i))
          (qv:add-def (strcat (substr qv:s qv:i) " " (qv:join qv:lines 8)))))))
  (setq qv:calls (reverse qv:calls)))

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

;; Reads "NAME (PARAMETERS) ..." from the text after a marked defun into qv:defs.
(defun qv:add-def (qv:s / qv:name qv:text qv:params qv:i)
  (setq qv:s (qv:trim-blanks qv:s)
        qv:i (qv:token-end qv:s))
  (if (> qv:i 1)
    (progn
      (setq qv:text (substr qv:s 1 (1- qv:i))
            qv:name (read qv:text)
            qv:s (qv:trim-blanks (substr qv:s qv:i)))
      (cond
        ((= (substr qv:s 1 1) "(")
         (setq qv:i (qv:list-end qv:s))
         (if qv:i (setq qv:params (read (substr qv:s 1 qv:i)))))
        (T (setq qv:i 1)))
      (if (and qv:i (eq (type qv:name) 'SYM) (listp qv:params))
        (setq qv:defs (cons (cons qv:name (cons qv:text qv:params)) qv:defs))))))

(defun qv:trim-blanks (qv:s)
  (while (member (substr qv:s 1 1) '(" " "\t"))
    (setq qv:s (substr qv:s 2)))
  qv:s)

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
       (qv:out (strcat "; qvbreak: " qv:file ":" (itoa qv:k)
                       ": no call on this line, the program never stops here")))
     (if (not (member qv:k qv:breaks))
       (setq qv:breaks (qv:insert-number qv:k qv:breaks)))
     (qv:choose)
     qv:breaks)
    (T (qv:out "; qvbreak: give a line number, or nil to clear the breakpoints") (princ))))

(defun qv:insert-number (qv:k qv:l / qv:r)
  (while (and qv:l (< (car qv:l) qv:k))
    (setq qv:r (cons (car qv:l) qv:r) qv:l (cdr qv:l)))
  (append (reverse qv:r) (cons qv:k qv:l)))

;; How many times the program arrived at line k since counting began.
(defun qvhits (qv:k)
  (if (eq (type qv:k) 'INT) (qv:hits qv:k) 0))

;; (qvcount T) counts the arrivals at each line from now on, added to those of the load
;; (qvdebug counts the load always, and starts every count afresh); (qvcount nil) stops.
(defun qvcount (qv:on)
  (setq qv:counting (if qv:on T))
  (qv:choose)
  qv:counting)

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

(princ)
