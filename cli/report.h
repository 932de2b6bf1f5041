// Diagnostics as people and editors read them.
//
// Text, in gcc's shape: "FILE:LINE:COL: error|warning|note: MESSAGE", then the source line
// and a line with a caret under the column:
//
//   f.lsp:3:18: error: missing ')': the form opened on line 3 is still open at line 4, ...
//       3 |   (setq a (foo b)
//         |                  ^
//
// Long lines are cut to a window around the column, marked with "..." where cut; control
// bytes show as spaces; the caret line repeats the tabs of the source line so that the caret
// stands under its byte. In colour (ANSI escapes), the location is bold, "error:" red,
// "warning:" magenta, "note:" cyan and the caret green, as gcc does.
//
// JSON: one object per diagnostic, {"file", "line", "column", "severity", "message"}.
//
// Source lines come from an ExcerptCollector fed the same text again: it keeps only the
// windows that the diagnostics point at, so its memory is bounded by their number.
#ifndef QV_CLI_REPORT_H
#define QV_CLI_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/culprit.h"

namespace qv {

// Bytes of a line kept before and after a diagnostic's column.
constexpr std::uint64_t kExcerptBefore = 72;
constexpr std::uint64_t kExcerptAfter = 48;

// The part of a source line that a diagnostic shows.
struct Excerpt {
  std::string text;         // bytes of the line, from column `from`
  std::uint64_t from = 1;   // column of text[0], from 1
  bool found = false;       // the line was met
  bool more_after = false;  // the line goes on after `text`
};

// Collects the excerpts of `diagnostics` from their text, fed in pieces.
class ExcerptCollector {
 public:
  explicit ExcerptCollector(const std::vector<Diagnostic> &diagnostics);
  void feed(std::string_view piece);
  // Ends the text (whose last line may lack its newline).
  void finish();
  // The excerpts, one per diagnostic in the order given.
  const std::vector<Excerpt> &excerpts() const { return excerpts_; }

 private:
  void end_line();

  std::vector<Excerpt> excerpts_;
  std::vector<std::uint64_t> lines_;    // line of each diagnostic
  std::vector<std::uint64_t> columns_;  // column of each diagnostic
  std::vector<std::size_t> order_;      // diagnostics by line
  std::size_t next_ = 0;                // first in order_ not yet passed
  std::uint64_t line_ = 1;              // line being read
  std::uint64_t column_ = 1;            // column of the next byte
};

// Appends the diagnostic in gcc's shape, with its excerpt when given (and found).
void format_text(std::string_view file, const Diagnostic &diagnostic, const Excerpt *excerpt,
                 bool color, std::string &out);
// Appends the diagnostic as one JSON object (no separator, no newline).
void format_json(std::string_view file, const Diagnostic &diagnostic, std::string &out);

// The word for a severity: "error", "warning" or "note".
const char *severity_name(Diagnostic::Severity severity);

}  // namespace qv

#endif  // QV_CLI_REPORT_H
