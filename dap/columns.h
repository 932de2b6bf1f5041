// Where on its line a stack frame's call is, for the column an editor shows: a pure scan
// of one source line.
//
// Contract: call_column(line, callee) is 1-based, counted in UTF-16 code units (as editors
// count columns) from the start of line (UTF-8, without its line break):
// - with a callee (the function the frame calls, the next inner frame's), the column of
//   the "(" of the first "(CALLEE" on the line, CALLEE in any case, preferring one where
//   CALLEE is the whole name ("(tally " rather than "(tally-of ");
// - without one, or when it is not on the line, the column of the first call: a "(" followed
//   by a name (not a number, not a list quoted with ');
// - else 1.
// Parentheses in strings and after a ";" comment do not count.
#ifndef QV_DAP_COLUMNS_H
#define QV_DAP_COLUMNS_H

#include <string>

namespace qv::dap {

int call_column(const std::string &line, const std::string &callee);

}  // namespace qv::dap

#endif  // QV_DAP_COLUMNS_H
