// The built-ins of the host's LISP, as tables of name/function pairs, a file per area:
//   builtins.cpp         the core (lists, numbers, strings, predicates, evaluation, output,
//                        files, console input) and the tables' installation;
//   builtins_vl.cpp      the vl- extension functions on lists, symbols and errors
//                        (vl-catch-all-apply, vl-sort, vl-remove-if ...), trace, untrace,
//                        atoms-family and the blackboard;
//   builtins_string.cpp  the vl-string- functions, vl-list->string, vl-prin1-to-string;
//   builtins_file.cpp    vl-file-, vl-filename-, vl-directory-files, vl-mkdir;
//   units.cpp            rtos, distof, angtos, angtof (the drawing's unit formats), cvunit.
// doc/console.md lists them. Drawing and COM functions (command, entget, ssget, getvar, vla-,
// vlax-, vlr- ...) are not here: calling one is the error "no function definition: NAME",
// as in the host without a drawing.
//
// Argument errors use the dialect's words: "too few arguments", "too many arguments",
// "bad argument type: numberp: nil", "bad argument type: stringp 1", "divide by zero",
// "function undefined for argument: -1", "quit / exit abort".
//
// File names: a backslash separates folders on every platform ("sub\\a.lsp" is sub/a.lsp
// here), and no function touches a file when Environment::files is off.
#ifndef QV_STANDIN_LISP_BUILTINS_H
#define QV_STANDIN_LISP_BUILTINS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "standin/lisp/eval.h"

namespace lisp {

// The names of every built-in and special form, in table order (for doc/console.md and tests).
std::vector<std::string> builtin_names();

// Equal as (equal a b fuzz) decides it.
bool equal(const Value &a, const Value &b, double fuzz);

// --- For the tables' files --------------------------------------------------------------

// One area's table.
struct SubrTable {
  const Subr *subrs;
  std::size_t count;
};
SubrTable vl_builtins();
SubrTable string_builtins();
SubrTable file_builtins();
SubrTable unit_builtins();

// Arguments of the expected type, else "bad argument type: ..." (fixnump, numberp,
// stringp, listp, symbolp).
std::int32_t want_int(const Value &v);
double want_num(const Value &v);
const std::string &want_str(const Value &v);
void want_list(const Value &v);
Symbol *want_sym(const Value &v);
// T or nil.
Value truth(Interp &in, bool b);
// A file name as this platform spells it: backslashes become slashes outside Windows.
std::string native_path(const std::string &name);
// Reads a decimal number at the start of s (blanks first, an exponent allowed); false when
// there is none. *used: the bytes up to the number's end.
bool leading_number(const std::string &s, double *d, std::size_t *used);
// The printed form of the error object of vl-catch-all-apply.
constexpr const char *kCatchAllErrorText = "#<%catch-all-apply-error%>";

}  // namespace lisp

#endif  // QV_STANDIN_LISP_BUILTINS_H
