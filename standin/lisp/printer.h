// Values as the command line shows them.
//
// prin1 form (escape): nil, T, 42, -1.5, "a\"b", SYMBOL, (1 "x" (2 . 3)). princ form: the
// same, but strings without quotes or escapes. Reals show up to six significant digits and
// always a decimal point or an exponent, which has three digits at least as the host's C
// runtime prints it (1.0, 0.333333, 1.0e+020, 2.14748e+009, 4.1e-006). Functions and files
// show as #<SUBR PRINC>, #<USUBR F>, #<USUBR -lambda->, #<EXRXSUBR QVLOAD>, #<FILE "a.txt">,
// the error object of vl-catch-all-apply as #<%catch-all-apply-error%>: no addresses, so
// every build prints the same bytes.
#ifndef QV_STANDIN_LISP_PRINTER_H
#define QV_STANDIN_LISP_PRINTER_H

#include <string>

#include "standin/lisp/value.h"

namespace lisp {

std::string print(const Value &value, bool escape);
// A string in quotes with the escapes \" \\ \n \t \r \e, and \nnn (octal) for other
// control characters.
std::string quote(const std::string &text);
// A real as print shows it.
std::string real_text(double d);

}  // namespace lisp

#endif  // QV_STANDIN_LISP_PRINTER_H
