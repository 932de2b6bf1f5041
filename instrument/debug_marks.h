// The debugger's work file: the work text qvload writes (instrument/instrumenter.h), with
// what the debugger needs beyond the line of each call.
//
// The text is qvload's, byte for byte, but for three additions:
// - A quoted lambda that stands directly as an argument of a call to a built-in that calls
//   its function argument (mapcar, apply, vl-sort, vl-sort-i, vl-member-if,
//   vl-member-if-not, vl-remove-if, vl-remove-if-not, vl-some, vl-every,
//   vlax-map-collection, vl-catch-all-apply) is code: '(lambda PARAMS BODY...) or
//   (quote (lambda PARAMS BODY...)), in any case, blanks and comments allowed between the
//   quote, the parenthesis and LAMBDA. The calls of its BODY are marked as any code is; the
//   quote, the word LAMBDA and the parameter list stay as written, so that the list still
//   reads as a function. Quoted data anywhere else stays unmarked.
// - Pass starts. In a loop form, on one line or over several, the first marked call of a
//   pass (in textual order) has its line negated, "(: -7 setq)", so that the debugger
//   knows a pass begins even where the pass runs on one line only: for
//   REPEAT, the first after the count; for WHILE, the first after the word WHILE (of the
//   test, or of the body when the test has none); for FOREACH and VLAX-FOR, the first after
//   the list; for a marked LAMBDA and for the quoted lambdas above, the first of the body.
//   Nested loops each have their own.
// - Named markers. A call of a name that is neither one of the dialect's functions
//   (dialect/catalog.h) nor defined in the file (by a DEFUN or DEFUN-Q marked anywhere in
//   it, before or after the call, in any case) has the name itself in its marker:
//   "(:? N 'NAME)" for "(: N NAME)", N negated for a pass start, NAME as written, so that
//   the debugger can say which function is missing when several share a line: "(if x (foo)
//   (bar))" on line 3 is "((: 3 if) x ((:? 3 'foo)) ((:? 3 'bar)))". The name is a plain
//   symbol (below); a head that is no such symbol (a number, nil, a|b) keeps the plain
//   marker, and so does a token first in the text, which is no call. Except in COND: the
//   head of a clause, a list written directly in a call of COND, is the clause's test and
//   keeps the plain marker, whose value the clause needs: "(cond (found (f)))" is
//   "((: 1 cond) ((: 1 found) ((:? 1 'f))))".
// Line N of the text is line N of the source, as in qvload's.
//
// Beside the text: the functions the work file defines, as LISP text that reads as a list
// with one entry per DEFUN or DEFUN-Q marked at the head of a call, in file order, nested
// ones included: (NAME "NAME" LINE PARAMS), NAME the function's name as written, LINE the
// line of the marker, PARAMS the parameter list as written with comments dropped and line
// breaks turned into spaces, or nil for () and nil. An entry is left out when its name is
// not a plain symbol or its parameter list is not a flat list of plain symbols (a plain
// symbol: a token that reads as a symbol other than nil, of printable bytes other than
// | and \). No line breaks; empty when the file defines no function.
//
// Pure: text in, text out. The whole source is read at once (loop forms are known only at
// their closing parenthesis).
#ifndef QV_INSTRUMENT_DEBUG_MARKS_H
#define QV_INSTRUMENT_DEBUG_MARKS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

struct DebugWork {
  std::string text;                       // the work text, lines ended by line feeds alone
  std::string defs;                       // "((NAME \"NAME\" LINE PARAMS) ...)", or empty for none
  std::size_t quoted_lambdas = 0;         // quoted lambdas seen, in code or data
  std::size_t quoted_lambdas_marked = 0;  // those made code (passed to a built-in above)
};

// The debugger's work text of `source`, the file's bytes as qvload reads them: a carriage
// return directly before a line feed is the line's end and not in the text.
DebugWork debug_work(std::string_view source);

}  // namespace qv

#endif  // QV_INSTRUMENT_DEBUG_MARKS_H
