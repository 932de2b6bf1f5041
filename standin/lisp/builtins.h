// The core built-ins of the host's LISP, as one table of name/function pairs per area
// (lists, numbers, strings, predicates, evaluation, output, files, console input). The
// README lists them. Drawing functions (command, entget, ssget, getvar...) are not here:
// calling one is the error "no function definition: NAME", as in the host without a
// drawing.
//
// Argument errors use the dialect's words: "too few arguments", "too many arguments",
// "bad argument type: numberp: nil", "bad argument type: stringp 1", "divide by zero",
// "function undefined for argument: -1", "quit / exit abort".
#ifndef QV_STANDIN_LISP_BUILTINS_H
#define QV_STANDIN_LISP_BUILTINS_H

#include <string>
#include <vector>

#include "standin/lisp/eval.h"

namespace lisp {

// The names of every built-in and special form, in table order (for the README and tests).
std::vector<std::string> builtin_names();

// Equal as (equal a b fuzz) decides it.
bool equal(const Value &a, const Value &b, double fuzz);

}  // namespace lisp

#endif  // QV_STANDIN_LISP_BUILTINS_H
