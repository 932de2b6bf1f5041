// Fuzz target for the balance checker of the qv tool.
//
// Checks, for every input:
// - the stray ')' diagnostics, the unclosed string and the unclosed '(' (its line and the
//   count still open) equal those of a small reference model that reads the text one
//   character at a time by the listing's rules for strings and comments, with inline
//   comments ";| ... |;";
// - an inline comment open at the end is reported at the line where it opened;
// - notes come only with an unclosed '(', at most kMaxBalanceNotes of them, each at a line
//   whose first byte is '(';
// - feeding the text in pieces gives the same diagnostics as feeding it whole;
// - the culprit finder reports errors exactly when the balance checker finds any, points
//   only at lines and columns of the text, and gives the same in pieces as whole.
// The scanners read the file's bytes, the model the text without carriage returns before
// line feeds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/balance.h"
#include "cli/culprit.h"
#include "fuzz/pieces.h"
#include "text/lexer.h"

namespace {

using Kind = qv::BalanceDiagnostic::Kind;

struct Expected {
  std::vector<std::uint64_t> strays;  // lines of ')' with nothing open, in order
  std::uint64_t string_line = 0;      // line of a string open at the end, or 0
  std::uint64_t comment_line = 0;     // line of an inline comment open at the end, or 0
  std::uint64_t outer_line = 0;       // line of the outermost '(' open at the end, or 0
  std::int64_t open = 0;              // '(' open at the end
};

Expected model(std::string_view src) {
  enum { kCode, kString, kEscape, kComment, kSemicolon, kInline, kInlineBar } mode = kCode;
  Expected e;
  std::uint64_t line = 1;
  std::uint64_t string_line = 0, comment_line = 0;
  for (char c : src) {
    if (mode == kSemicolon) {
      mode = c == '|' ? kInline : kComment;
      if (mode == kInline) {
        comment_line = line;
        continue;
      }
    }
    switch (mode) {
      case kCode:
        if (c == '"') {
          mode = kString;
          string_line = line;
        } else if (c == ';') {
          mode = kSemicolon;
        } else if (c == '(') {
          if (e.open++ == 0) e.outer_line = line;
        } else if (c == ')') {
          if (e.open == 0) {
            e.strays.push_back(line);
          } else {
            --e.open;
          }
        } else if (c == '\n') {
          ++line;
        }
        break;
      case kString:
        if (c == '"') mode = kCode;
        if (c == '\\') mode = kEscape;
        if (c == '\n') ++line;
        break;
      case kEscape:
        if (c == '\n') ++line;
        mode = kString;
        break;
      case kComment:
        if (c == '\n') {
          ++line;
          mode = kCode;
        }
        break;
      case kInline:
      case kInlineBar:
        if (mode == kInlineBar && c == ';') {
          mode = kCode;
          break;
        }
        mode = c == '|' ? kInlineBar : kInline;
        if (c == '\n') ++line;
        break;
      case kSemicolon:  // left above
        break;
    }
  }
  if (mode == kInline || mode == kInlineBar) e.comment_line = comment_line;
  if (mode == kString || mode == kEscape) e.string_line = string_line;
  if (e.open == 0) e.outer_line = 0;
  return e;
}

using qv_fuzz::check;

bool same(const std::vector<qv::BalanceDiagnostic> &a,
          const std::vector<qv::BalanceDiagnostic> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].line != b[i].line || a[i].open != b[i].open) return false;
  }
  return true;
}

// Whether line `n` (from 1) of `src` begins with '('.
bool starts_with_paren(std::string_view src, std::uint64_t n) {
  std::size_t at = 0;
  for (std::uint64_t i = 1; i < n; ++i) {
    at = src.find('\n', at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return at < src.size() && src[at] == '(';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  qv_fuzz::Pieces input = qv_fuzz::take_pieces(data, size);
  // The model reads the text; the scanner reads the bytes.
  const std::string src = qv_fuzz::windows_text(input.text);
  qv::lex::set_isa(qv::lex::best_isa());
  std::vector<qv::BalanceDiagnostic> found = qv::balance_check(input.text);
  Expected expected = model(src);

  std::vector<std::uint64_t> strays;
  std::size_t notes = 0;
  std::uint64_t string_line = 0, comment_line = 0, outer_line = 0;
  std::int64_t open = 0;
  for (const qv::BalanceDiagnostic &d : found) {
    switch (d.kind) {
      case Kind::kStrayClose:
        strays.push_back(d.line);
        break;
      case Kind::kUnclosedString:
        check(string_line == 0);
        string_line = d.line;
        break;
      case Kind::kUnclosedComment:
        check(comment_line == 0);
        comment_line = d.line;
        break;
      case Kind::kUnclosedParen:
        check(outer_line == 0);
        outer_line = d.line;
        open = d.open;
        break;
      case Kind::kNewForm:
        ++notes;
        check(starts_with_paren(src, d.line));
        break;
    }
  }
  check(strays == expected.strays);
  check(string_line == expected.string_line);
  check(comment_line == expected.comment_line);
  check(outer_line == expected.outer_line && open == expected.open);
  check(notes <= qv::kMaxBalanceNotes && (notes == 0 || outer_line != 0));

  qv::lex::set_isa(qv::lex::Isa::kPortable);
  qv::BalanceScanner state;
  qv::balance_begin(state);
  std::vector<qv::BalanceDiagnostic> streamed;
  for (std::string_view piece : input.split()) qv::balance_feed(state, piece, streamed);
  qv::balance_end(state, streamed);
  check(same(streamed, found));

  std::vector<qv::Diagnostic> culprits = qv::culprit_check(src);
  bool errors = false;
  std::uint64_t lines = 1;
  for (char c : src) lines += c == '\n';
  for (const qv::Diagnostic &d : culprits) {
    errors = errors || d.severity == qv::Diagnostic::Severity::kError;
    check(d.line >= 1 && d.line <= lines && d.column >= 1 && d.column <= src.size() + 1);
  }
  check(errors == !found.empty());
  check(culprits.empty() || culprits.front().severity != qv::Diagnostic::Severity::kNote);
  auto finder = std::make_unique<qv::CulpritScanner>();
  qv::culprit_begin(*finder);
  // The culprit finder reads the text, in pieces cut at the same places (or its end).
  qv_fuzz::Pieces text_pieces{src, input.cuts};
  for (std::size_t &cut : text_pieces.cuts) cut = std::min(cut, src.size());
  for (std::string_view piece : text_pieces.split()) qv::culprit_feed(*finder, piece);
  std::vector<qv::Diagnostic> pieced;
  qv::culprit_end(*finder, pieced);
  check(pieced.size() == culprits.size());
  for (std::size_t i = 0; i < pieced.size() && i < culprits.size(); ++i) {
    check(pieced[i].severity == culprits[i].severity && pieced[i].line == culprits[i].line &&
          pieced[i].column == culprits[i].column && pieced[i].message == culprits[i].message);
  }
  return 0;
}
