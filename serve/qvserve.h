// The handlers of the debugger's link to an editor (qv dap's attach). They run on the
// host's thread, inside the LISP call, and block there: the host's LISP drives them from
// qv.lsp's qvserve and its stop prompt.
//
// - (qvlisten [PORT]): listens on 127.0.0.1:PORT (default 7726; a number or a string of
//   one, from 1024 to 65535, or 0 for a free port the system picks) and prints, on a line of its
//   own, "qvserve: waiting for the editor on 127.0.0.1:PORT, token TOKEN", TOKEN new each time.
//   Then waits for a connection whose first line is the token: it answers "ok" and keeps it (the
//   listening stops), sets the symbol qv:link to "127.0.0.1:PORT" and returns; a connection with
//   another first line is answered "wrong token" and closed, and the wait goes on. Fails (sds_fail)
//   with "qvlisten: cannot listen on 127.0.0.1:PORT: REASON", or with kQvlistenWrongArgs.
// - (qvsend "TEXT"): sends TEXT and a line break to the editor; nothing when none is
//   linked or it went away.
// - (qvpoll): without waiting, takes what the editor sent; when it asked to pause (a line
//   "pause"), sets the symbol qv:pause to "pause" (and forgets that line), else leaves it.
// - (qvrecv): waits for the editor's next line and sets the symbol qv:received to it, without
//   its line break; to nil when the editor went away (the link is then forgotten).
#ifndef QV_SERVE_QVSERVE_H
#define QV_SERVE_QVSERVE_H

namespace qv {

extern const char kQvlistenWrongArgs[];
extern const char kQvsendWrongArgs[];
extern const char kLinkSymbol[];   // qv:link
extern const char kLineSymbol[];   // qv:received
extern const char kPauseSymbol[];  // qv:pause

int qvlisten();
int qvsend();
int qvrecv();
int qvpoll();

}  // namespace qv

#endif  // QV_SERVE_QVSERVE_H
