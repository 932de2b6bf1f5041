#include "cli/balance.h"

#include <algorithm>

namespace qv {

namespace {

using lex::below;
using lex::count;

using Kind = BalanceDiagnostic::Kind;

// Reads a '(' at line `line` (a function, called only when the line is needed); `first`
// tells that it stands in the first column.
template <typename Line>
QV_LEX_INLINE void open_paren(BalanceScanner &s, bool first, Line line) {
  if (s.depth == 0) {
    s.outer_line = line();
  } else if (first) {
    bool deeper = s.note_count == 0 || s.notes[s.note_count - 1].depth < s.depth;
    if (deeper && s.note_count < kMaxBalanceNotes) s.notes[s.note_count++] = {line(), s.depth};
  }
  ++s.depth;
}

template <typename Line>
QV_LEX_INLINE void close_paren(BalanceScanner &s, Line line, std::vector<BalanceDiagnostic> &out) {
  if (s.depth == 0) {
    out.push_back({Kind::kStrayClose, line(), 0});
    return;
  }
  --s.depth;
  while (s.note_count > 0 && s.notes[s.note_count - 1].depth > s.depth) --s.note_count;
}

// True when code that starts at `depth` and holds the '(' and ')' of `open` and `close`
// stays at `floor` or deeper, at its start and after each of its ')'.
QV_LEX_INLINE bool stays_at_least(std::int64_t depth, std::uint64_t open, std::uint64_t close,
                                  std::int64_t floor) {
  if (depth - count(close) >= floor) return true;  // even with every ')' first
  if (depth < floor) return false;
  // The depth after each ')', counted from the masks: the ')' do not wait on each other.
  bool low = false;
  for (std::uint64_t bits = close; bits != 0; bits &= bits - 1) {
    std::uint64_t through = bits ^ (bits - 1);  // up to this ')'
    low |= depth + count(open & through) - count(close & through) < floor;
  }
  return !low;
}

// The depth of the deepest note, 0 without notes: a ')' that ends below it ends the note.
QV_LEX_INLINE std::int64_t top_note(const BalanceScanner &s) {
  return s.note_count == 0 ? 0 : s.notes[s.note_count - 1].depth;
}

// Reads one block. Its code's parentheses, when none of them can give a diagnostic, a note
// or a new outermost form (no '(' in a first column, at least one form and every note still
// open after each ')'), only move the depth, and are counted from the masks; else they are
// read one at a time, each with its line and whether it stands in a first column.
QV_LEX_INLINE void read_block(BalanceScanner &s, const lex::Block &b,
                              std::vector<BalanceDiagnostic> &out) {
  std::uint64_t open = b.m.open & b.code, close = b.m.close & b.code;
  std::uint64_t newline = b.m.newline;
  std::uint64_t first_column = ((newline << 1) | std::uint64_t{s.line_start}) & b.valid;
  if ((first_column & open) == 0 &&
      stays_at_least(s.depth, open, close, std::max<std::int64_t>(1, top_note(s)))) {
    s.depth += count(open) - count(close);
  } else {
    for (std::uint64_t bits = open | close; bits != 0; bits &= bits - 1) {
      std::uint64_t bit = bits & (~bits + 1);
      auto line = [&] { return s.line + static_cast<std::uint64_t>(count(newline & (bit - 1))); };
      if ((open & bit) != 0) {
        open_paren(s, (first_column & bit) != 0, line);
      } else {
        close_paren(s, line, out);
      }
    }
  }
  if (b.strings != 0) {
    s.string_line =
        s.line + static_cast<std::uint64_t>(count(newline & below(lex::highest(b.strings))));
  }
  if (b.inlines != 0) {
    s.comment_line =
        s.line + static_cast<std::uint64_t>(count(newline & below(lex::highest(b.inlines))));
  }
  s.line += static_cast<std::uint64_t>(count(newline));
  s.line_start = ((newline >> (b.size - 1)) & 1u) != 0;
}

void feed_plain(BalanceScanner &s, std::string_view in, std::vector<BalanceDiagnostic> &out) {
  s.lexer.feed(in, [&](const lex::Block &b) QV_LEX_INLINE_LAMBDA { read_block(s, b, out); });
}
QV_LEX_WIDE void feed_wide(BalanceScanner &s, std::string_view in,
                           std::vector<BalanceDiagnostic> &out) {
  s.lexer.feed_wide(in, [&](const lex::Block &b) QV_LEX_INLINE_LAMBDA { read_block(s, b, out); });
}

}  // namespace

void balance_begin(BalanceScanner &s) {
  s.lexer = lex::Lexer();
  s.line = 1;
  s.depth = 0;
  s.outer_line = 0;
  s.string_line = 0;
  s.comment_line = 0;
  s.line_start = true;
  s.note_count = 0;
}

void balance_feed(BalanceScanner &s, std::string_view in, std::vector<BalanceDiagnostic> &out) {
  if (lex::wide()) {
    feed_wide(s, in, out);
  } else {
    feed_plain(s, in, out);
  }
}

void balance_end(BalanceScanner &s, std::vector<BalanceDiagnostic> &out) {
  using lex::Mode;
  std::size_t first = out.size();
  Mode mode = s.lexer.mode;
  if (mode == Mode::kString || mode == Mode::kEscape) {
    out.push_back({Kind::kUnclosedString, s.string_line, 0});
  }
  if (mode == Mode::kInline || mode == Mode::kInlineBar) {
    out.push_back({Kind::kUnclosedComment, s.comment_line, 0});
  }
  if (s.depth > 0) {
    out.push_back({Kind::kUnclosedParen, s.outer_line, s.depth});
    for (std::size_t i = 0; i < s.note_count; ++i)
      out.push_back({Kind::kNewForm, s.notes[i].line, 0});
  }
  std::stable_sort(
      out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
      [](const BalanceDiagnostic &a, const BalanceDiagnostic &b) { return a.line < b.line; });
  balance_begin(s);
}

std::string balance_message(const BalanceDiagnostic &d) {
  switch (d.kind) {
    case Kind::kStrayClose:
      return "')' with nothing open";
    case Kind::kUnclosedString:
      return "string never closed";
    case Kind::kUnclosedComment:
      return "inline comment never closed";
    case Kind::kUnclosedParen:
      return "'(' never closed (" + std::to_string(d.open) + " open at end of file)";
    case Kind::kNewForm:
      return "'(' in column 1 inside an open form: the form above probably lacks a ')'";
  }
  return {};
}

void format_diagnostic(std::string_view file, const BalanceDiagnostic &d, std::string &out) {
  out.append(file);
  out += ':';
  out += std::to_string(d.line);
  out += d.kind == Kind::kNewForm ? ": note: " : ": error: ";
  out += balance_message(d);
  out += '\n';
}

std::vector<BalanceDiagnostic> balance_check(std::string_view source) {
  BalanceScanner state;
  balance_begin(state);
  std::vector<BalanceDiagnostic> out;
  balance_feed(state, source, out);
  balance_end(state, out);
  return out;
}

}  // namespace qv
