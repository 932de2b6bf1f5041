#include "listing/depth_scanner.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qv {

namespace {

using lex::below;
using lex::count;

// Passes a run of characters other than newlines to the row builder, which holds one more
// than a row shows: a carriage return that ends the line is then known to lie past them.
void keep(DepthScanner &s, const char *p, std::size_t n) {
  if (n == 0) return;
  s.row_open = true;
  std::size_t take = std::min(n, sizeof s.row - s.row_length);
  std::memcpy(s.row + s.row_length, p, take);
  s.row_length += take;
}

// Rows of one call: formatted straight into a local buffer that reaches the caller's
// string in large appends.
class RowSink {
 public:
  explicit RowSink(std::string &rows) : rows_(rows), put_(buffer_) {}
  ~RowSink() { drain(); }
  RowSink(const RowSink &) = delete;
  RowSink &operator=(const RowSink &) = delete;

  // Appends the row of `depth` and `text` (n bytes, any length) and its line feed. A text
  // known to hold no NUL byte (`nul_free`) is not searched for one.
  void row(std::int64_t depth, const char *text, std::size_t n, bool nul_free) {
    if (static_cast<std::size_t>(buffer_ + sizeof buffer_ - put_) < kLongestRow) drain();
    if (depth >= 0 && depth < 10000) {  // "%4d" of a small depth: four columns
      char *digit = put_ + 4;
      std::memset(put_, ' ', 4);
      auto value = static_cast<unsigned>(depth);
      do {
        *--digit = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0);
      put_ += 4;
    } else {
      char digits[24];
      auto result = std::to_chars(digits, digits + sizeof digits, depth);
      std::size_t width = static_cast<std::size_t>(result.ptr - digits);
      if (width < 4) {
        std::memset(put_, ' ', 4 - width);
        put_ += 4 - width;
      }
      std::memcpy(put_, digits, width);
      put_ += width;
    }
    *put_++ = ' ';
    *put_++ = ' ';
    std::size_t kept = std::min(n, kRowWidth);
    if (const void *nul = nul_free ? nullptr : std::memchr(text, '\0', kept)) {
      kept = static_cast<std::size_t>(static_cast<const char *>(nul) - text);
    }
    std::memcpy(put_, text, kept);
    put_ += kept;
    *put_++ = '\n';
  }
  void drain() {
    rows_.append(buffer_, static_cast<std::size_t>(put_ - buffer_));
    put_ = buffer_;
  }

 private:
  static constexpr std::size_t kLongestRow = 24 + 2 + kRowWidth + 1;

  std::string &rows_;
  char *put_;  // next free byte of buffer_
  char buffer_[16384];
};

// Reads one block: the depth moves by the parentheses of its code, and each newline ends a
// row. A row is the first bytes of its line whatever their mode, less a carriage return
// that ends the line, so it is taken from the input directly: from `line` on, or, when the
// line began in an earlier piece (`line` null), from the row held with the bytes of this
// piece before the newline added. `piece` is where this piece began; `nul_free` tells that
// it holds no NUL byte.
QV_LEX_INLINE void read_block(DepthScanner &s, const lex::Block &b, const char *piece,
                              bool nul_free, const char *&line, RowSink &out) {
  std::uint64_t open = b.m.open & b.code, close = b.m.close & b.code;
  std::uint64_t read = 0;  // bits up to the last newline handled
  for (std::uint64_t newlines = b.m.newline; newlines != 0; newlines &= newlines - 1) {
    unsigned j = lex::lowest(newlines);
    std::uint64_t upto = below(j) & ~read;
    s.depth += count(open & upto) - count(close & upto);
    read = below(j + 1);
    const char *nl = b.p + j;
    if (line != nullptr) {
      auto n = static_cast<std::size_t>(nl - line);
      if (n > 0 && nl[-1] == '\r') --n;
      out.row(s.depth, line, n, nul_free);
    } else {
      keep(s, piece, static_cast<std::size_t>(nl - piece));
      bool cr = nl > piece ? nl[-1] == '\r' : s.after_cr;
      // A row held whole ends with the carriage return; a longer one shows kRowWidth.
      out.row(s.depth, s.row, s.row_length - (cr && s.row_length <= kRowWidth), false);
      s.row_length = 0;
      s.row_open = false;
    }
    line = nl + 1;
  }
  s.depth += count(open & ~read) - count(close & ~read);
}

void feed_plain(DepthScanner &s, std::string_view in, bool nul_free, const char *&line,
                RowSink &out) {
  s.lexer.feed(in, [&](const lex::Block &b)
                       QV_LEX_INLINE_LAMBDA { read_block(s, b, in.data(), nul_free, line, out); });
}
QV_LEX_WIDE void feed_wide(DepthScanner &s, std::string_view in, bool nul_free, const char *&line,
                           RowSink &out) {
  s.lexer.feed_wide(in, [&](const lex::Block &b) QV_LEX_INLINE_LAMBDA {
    read_block(s, b, in.data(), nul_free, line, out);
  });
}

}  // namespace

void format_row(std::int64_t depth, std::string_view text, std::string &out) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, depth);
  std::size_t width = static_cast<std::size_t>(result.ptr - digits);
  if (width < 4) out.append(4 - width, ' ');
  out.append(digits, width);
  out += "  ";
  out.append(text.substr(0, std::min(text.size(), text.find('\0'))));
}

void depth_begin(DepthScanner &s) {
  s.lexer = lex::Lexer();
  s.depth = 0;
  s.row_length = 0;
  s.row_open = false;
  s.after_cr = false;
}

void depth_feed(DepthScanner &s, std::string_view in, std::string &rows) {
  if (in.empty()) return;
  const char *piece = in.data();
  const char *end = piece + in.size();
  const char *line = nullptr;  // start of the current line, when it began in this piece
  bool nul_free = std::memchr(piece, '\0', in.size()) == nullptr;
  {
    RowSink out(rows);
    if (lex::wide()) {
      feed_wide(s, in, nul_free, line, out);
    } else {
      feed_plain(s, in, nul_free, line, out);
    }
  }
  // The bytes of the open line read so far go to the row, for the bytes still to come.
  if (line != nullptr) {
    s.row_length = 0;
    s.row_open = false;
    keep(s, line, static_cast<std::size_t>(end - line));
  } else {
    keep(s, piece, in.size());
  }
  s.after_cr = end[-1] == '\r';
}

void depth_end(DepthScanner &s, std::string &rows) {
  // An open row is ended as a newline would end it; a carriage return at the very end stays.
  if (s.row_open) {
    RowSink out(rows);
    out.row(s.depth, s.row, s.row_length, false);
  }
  depth_begin(s);
}

std::string depth_rows(std::string_view source) {
  DepthScanner state;
  depth_begin(state);
  std::string rows;
  depth_feed(state, source, rows);
  depth_end(state, rows);
  return rows;
}

}  // namespace qv
