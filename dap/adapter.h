// qv dap: a debug adapter for editors (the Debug Adapter Protocol on standard input and
// output). A launch runs the console host icad as a child process with the qv add-on and
// qv.lsp, prepares the program as qvdebug does, loads it once the breakpoints are set, and
// drives qv.lsp's stop prompt in its remote mode (see the end of qv.lsp): breakpoints,
// steps, the stack, variables and evaluation all go through the host's own LISP. A link
// to the add-on (qv:rlisten) carries pause; while the program runs, the debug console's
// lines are its input. An attach does the same through a host's qvserve link.
//
// Contracts:
// - run_adapter(in, out): serves one debug session: reads requests from `in`, writes
//   responses and events to `out`, until a disconnect request or the end of `in`. Every
//   request gets a response; a malformed message or an unknown or failing request gets an
//   error response (success false, the reason in "message"). A launched host is killed
//   when the session ends. Returns 0.
#ifndef QV_DAP_ADAPTER_H
#define QV_DAP_ADAPTER_H

#include <cstdio>

namespace qv::dap {

int run_adapter(std::FILE *in, std::FILE *out);

}  // namespace qv::dap

#endif  // QV_DAP_ADAPTER_H
