// What the qv tool's check says of a LISP text, as the lines a LISP program can print: the
// add-on's side of (qvcheck "FILE"), so that the debugger refuses a file whose parentheses
// do not balance with the same culprit the tool names.
#ifndef QV_CHECK_CHECK_REPORT_H
#define QV_CHECK_CHECK_REPORT_H

#include <string>
#include <string_view>

namespace qv {

// The diagnostics of `text` (read the Windows way) as "FILE:LINE:COL: SEVERITY: MESSAGE"
// lines, joined by newlines, without the source excerpts; empty when the text balances.
// Pure: no files, no host calls.
std::string check_report(std::string_view file, std::string_view text);

}  // namespace qv

#endif  // QV_CHECK_CHECK_REPORT_H
