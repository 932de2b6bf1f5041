// Values handed between the console's LISP and the application: the evaluator's values
// (lisp::Value) as the host's values (standin::Value), which become the result-buffer lists
// the application reads, and back.
//
// What a result-buffer list cannot hold is given up on the way: functions and files become
// nil, a dotted pair's cdr becomes the list's last element, and lists nested deeper than
// kMaxBridgeDepth levels become nil there.
#ifndef QV_STANDIN_CONSOLE_CONVERT_H
#define QV_STANDIN_CONSOLE_CONVERT_H

#include "standin/host/value.h"
#include "standin/lisp/value.h"

namespace standin::console {

// Nesting of lists handed between the evaluator and the application.
constexpr int kMaxBridgeDepth = 1000;

// The host's value of a LISP value; the symbol T becomes the host's T.
Value to_host(const lisp::Value &value);

// The LISP value of a host value; symbols (T among them) are interned in *symbols.
lisp::Value from_host(lisp::SymbolTable *symbols, const Value &value);

}  // namespace standin::console

#endif  // QV_STANDIN_CONSOLE_CONVERT_H
