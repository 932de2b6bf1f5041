// The reader: LISP text to values, one form at a time.
//
// Reads what real files hold: integers (32-bit; a literal beyond that range reads as a
// real, -2147483648 included), reals (1.5 .5 1. 1e3 -1.5e-2), strings with the escapes \\ \" \n \t
// \r \e and \nnn octal (up to three digits; any other escaped character stands for itself), symbols
// (case folded), nil, lists, dotted pairs (a . b), 'x for (quote x), ; comments to the end of the
// line, and inline comments: ";|" opens one that ends after the next "|;", possibly lines
// later, or at the end of the text (";;|" is a line comment). Carriage returns are blanks;
// a control-Z ends the text.
#ifndef QV_STANDIN_LISP_READER_H
#define QV_STANDIN_LISP_READER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "standin/lisp/value.h"

namespace lisp {

enum class ReadStatus {
  kForm,        // a form was read
  kEnd,         // only blanks and comments were left
  kIncomplete,  // the text ends inside a form: more text may complete it
  kError        // the text cannot be read, whatever follows
};

struct ReadResult {
  ReadStatus status = ReadStatus::kEnd;
  Value form;              // kForm: the form read
  std::string error;       // kIncomplete, kError: the message, as the dialect words it
  int open = 0;            // kIncomplete: lists still open
  bool in_string = false;  // kIncomplete: the text ends inside a string
};

// Error messages:
//   "malformed list on input"       a list not closed (kIncomplete)
//   "malformed string on input"     a string not closed (kIncomplete)
//   "extra right paren on input"    a ")" with nothing open (kError)
//   "misplaced dot on input"        a "." where no dotted pair can be (kError)
//   "lists nested too deeply on input"  beyond kMaxReadDepth (kError)
constexpr int kMaxReadDepth = 3000;

class Reader {
 public:
  Reader(SymbolTable *symbols, std::string_view text) : symbols_(symbols), text_(text) {}
  // Reads the next form. After kIncomplete and kError the position stays where the form
  // began; after kForm it is just past the form.
  ReadResult read();
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }

 private:
  SymbolTable *symbols_;
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The value of an atom's text: an integer, a real, nil or a symbol.
Value read_atom(SymbolTable *symbols, std::string_view text);

}  // namespace lisp

#endif  // QV_STANDIN_LISP_READER_H
