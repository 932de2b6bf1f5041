// The variables a LISP source binds around a line besides a function's parameters and
// locals: the variable of a `foreach` or `vlax-for`, and the parameters and locals of a
// `lambda`, for each such form whose text spans the line. While the program runs on that
// line inside the form, they hold the loop's element or the lambda's arguments, and the
// editor lists them with the frame's own.
//
// Contract:
// - bound_around(text, line): the names (as written) bound by the forms of `text` that
//   open on or before line `line` (1 for the first) and close on or after it, outermost
//   first, each once. Strings, `;` comments and `;| |;` comments are skipped; a form left
//   open at the end of the text spans to the end. Pure: no state outlives the call.
#ifndef QV_DAP_BINDINGS_H
#define QV_DAP_BINDINGS_H

#include <string>
#include <string_view>
#include <vector>

namespace qv::dap {

std::vector<std::string> bound_around(std::string_view text, int line);

}  // namespace qv::dap

#endif  // QV_DAP_BINDINGS_H
