// The work-file instrumenter: turns LISP source text into the work file's text.
//
// Every call whose function name follows its opening parenthesis directly has that name
// wrapped in a line marker "(: LINE NAME)", but for names in quoted data and in parameter
// lists: a quote (an apostrophe, or QUOTE at the head of a call) covers exactly the datum
// after it (a token, a string or a whole list, quotes inside it included), and after DEFUN,
// DEFUN-Q or LAMBDA at the head of a call the first list after the name (for LAMBDA, the
// first list) is the parameter list. Comments are dropped; every other byte is
// copied, newlines included, so line N of the output holds the code of line N of the
// source. A comment is either a line comment, from ';' to the end of the line, or an inline
// comment, from ";|" to the next "|;" (or the end of the input), which may span lines: its
// newlines are kept. Either separates tokens as a space does. The scanner is pure (text in, text
// out, no files) and streams: input may arrive in pieces of any size, and the output is the same as
// for the whole text at once. Its memory does not grow with the input: tokens of any length pass
// through unbuffered.
#ifndef QV_INSTRUMENT_INSTRUMENTER_H
#define QV_INSTRUMENT_INSTRUMENTER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "text/lexer.h"

namespace qv {

// Where the scanner stands with a parameter list: after DEFUN or DEFUN-Q at the head of a call
// come a name and the list, after LAMBDA the list; nothing in the list is marked.
enum class Params : std::uint8_t {
  kNone,      // no parameter list pending
  kWantName,  // after DEFUN or DEFUN-Q: the function's name comes next
  kWantList,  // the parameter list comes next (a token in its place, such as nil, ends it)
  kInList     // inside the parameter list
};

// Scanner state; instrument_begin() sets every field to its start value.
struct Instrumenter {
  lex::Lexer lexer;           // strings and comments
  std::uint64_t line;         // number of the source line being read
  std::int64_t quote_depth;   // lists open in the quoted datum
  std::int64_t param_depth;   // lists open in the parameter list
  bool after_open;            // the last byte read was a '(' of code, or none was read yet:
                              // a token that begins next follows '(' directly
  bool in_token;              // a token runs on past the bytes read
  bool marked;                // the pending token was written inside an open marker
  bool head;                  // the pending token follows an opening parenthesis directly
  bool quoted;                // inside the datum of a quote: no markers
  Params params;              // the parameter list of a DEFUN, DEFUN-Q or LAMBDA
  std::uint8_t token_length;  // bytes of the pending token, counted up to 8
  std::uint8_t keywords;      // keywords the pending token still matches (bit set)
  bool held_cr;               // the last piece ended in a carriage return not yet read
};

// Resets the scanner for a new conversion.
void instrument_begin(Instrumenter &state);
// Converts the next piece of the source file's bytes, appending the work file's text for it
// to `out`. A carriage return directly before a line feed belongs to the line's end: the
// work text has the line feed alone (written out, the work file ends its lines the Windows
// way again).
void instrument_feed(Instrumenter &state, std::string_view in, std::string &out);
// Ends the conversion: writes what is still pending to `out`.
void instrument_end(Instrumenter &state, std::string &out);

// Convenience for whole texts: the work file's text for `source`.
std::string instrument_text(std::string_view source);

}  // namespace qv

#endif  // QV_INSTRUMENT_INSTRUMENTER_H
