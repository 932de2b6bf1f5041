// The handler of the LISP function qvcheck: (qvcheck "path") checks that the parentheses
// and strings of the LISP file at path balance, as the qv tool's check does, and sets the
// LISP symbol "::Check_result" to nil when they do, else to the diagnostics, one
// "FILE:LINE:COL: SEVERITY: MESSAGE" line each. Its own value is nothing.
#ifndef QV_CHECK_QVCHECK_H
#define QV_CHECK_QVCHECK_H

namespace qv {

extern const char kQvcheckWrongArgs[];  // not exactly one string argument
extern const char kQvcheckNotFound[];   // the file cannot be read
extern const char kCheckResult[];       // the symbol that receives the result

// 1 after setting the symbol; 0 after reporting a failure through sds_fail.
int qvcheck();

}  // namespace qv

#endif  // QV_CHECK_QVCHECK_H
