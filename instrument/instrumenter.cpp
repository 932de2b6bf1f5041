#include "instrument/instrumenter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace qv {

namespace {

using lex::below;
using lex::count;
using lex::lowest;

// Keywords that change the scanner's flags at the head of a call, compared without regard to
// ASCII case.
constexpr std::array<std::string_view, 4> kKeywords = {"defun", "lambda", "quote", "defun-q"};
constexpr std::uint8_t kDefun = 1, kLambda = 2, kQuote = 4, kDefunQ = 8;
constexpr std::uint8_t kAllKeywords = kDefun | kLambda | kQuote | kDefunQ;
constexpr std::size_t kLongestKeyword = 7;

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The output of one call: bytes gather in a local buffer and reach the caller's string in
// large appends, so that single bytes cost no capacity checks of the string.
class Sink {
 public:
  explicit Sink(std::string &out) : out_(out), put_(buffer_) {}
  ~Sink() { drain(); }
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

  // Makes room for `n` more single bytes (n at most 64).
  void room(std::size_t n) {
    if (static_cast<std::size_t>(buffer_ + sizeof buffer_ - put_) < n) drain();
  }
  // Appends one byte; room() must have been made for it.
  void put(char c) { *put_++ = c; }
  // Appends a run of bytes. An empty run may have a null `p` (the end of the input).
  void put(const char *p, std::size_t n) {
    if (n == 0) return;
    if (n > kDirect) {
      drain();
      out_.append(p, n);
      return;
    }
    room(n);
    copy_short(put_, p, n);
    put_ += n;
  }
  // Appends the opening of a line marker, "(: LINE ". The text is kept for the next markers
  // of the same line.
  void marker(std::uint64_t line) {
    if (line != marker_line_) {
      std::memcpy(marker_, "(: ", 3);
      auto result = std::to_chars(marker_ + 3, marker_ + sizeof marker_ - 1, line);
      *result.ptr++ = ' ';
      marker_length_ = static_cast<std::size_t>(result.ptr - marker_);
      marker_line_ = line;
    }
    room(sizeof marker_);
    std::memcpy(put_, marker_, sizeof marker_);  // whole, to a fixed size: no library call
    put_ += marker_length_;
  }
  void drain() {
    out_.append(buffer_, static_cast<std::size_t>(put_ - buffer_));
    put_ = buffer_;
  }

 private:
  static constexpr std::size_t kDirect = 256;  // longer runs are appended directly

  // Copies n bytes (1 to kDirect) with fixed-size copies, which compile to plain moves:
  // overlapping ones cover the bytes that a whole step leaves over.
  static void copy_short(char *to, const char *from, std::size_t n) {
    if (n >= 16) {
      std::size_t at = 0;
      for (; n - at >= 16; at += 16) std::memcpy(to + at, from + at, 16);
      if (at != n) std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  std::string &out_;
  char *put_;  // next free byte of buffer_
  char buffer_[8192];
  std::uint64_t marker_line_ = 0;  // line of the marker text kept, 0 for none
  char marker_[32];                // "(: LINE " of marker_line_
  std::size_t marker_length_ = 0;  // bytes of marker_ in use
};

// True when `p` folded to lower case is `word`.
bool folds_to(const char *p, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (fold(p[i]) != word[i]) return false;
  }
  return true;
}

// Reads a run of bytes of the pending token. Its first bytes, up to one past the longest
// keyword, decide which keywords the token still matches.
void token_bytes(Instrumenter &s, const char *p, std::size_t n) {
  if (s.token_length > kLongestKeyword) return;
  std::size_t at = s.token_length;
  std::size_t take = std::min(n, kLongestKeyword + 1 - at);
  for (std::size_t k = 0; k < kKeywords.size() && s.keywords != 0; ++k) {
    std::string_view word = kKeywords[k];
    if ((s.keywords & (1u << k)) != 0 &&
        (at + take > word.size() || !folds_to(p, word.substr(at, take)))) {
      s.keywords = static_cast<std::uint8_t>(s.keywords & ~(1u << k));
    }
  }
  s.token_length = static_cast<std::uint8_t>(at + take);
}

bool token_is(const Instrumenter &s, std::uint8_t keyword) {
  if ((s.keywords & keyword) == 0) return false;
  std::size_t k = keyword == kDefun ? 0 : keyword == kLambda ? 1 : keyword == kQuote ? 2 : 3;
  return s.token_length == kKeywords[k].size();
}

// One block of the source, read through the lexer: the bytes written are its code (but the
// ';' that opens a comment), its strings and every newline, less the carriage returns before
// line feeds; tokens are the runs of code bytes between delimiters. Only the bytes that may
// matter are looked at: a token right after '(' (a head, which gets a marker, and may be a
// keyword) and an apostrophe; inside a quoted datum also every token, '(', ')' and string
// (the datum ends with the first token or string outside its lists, or with the ')' that
// closes its list); around a parameter list its '(' and ')', and before it every token (a
// name). Bytes are copied in runs, up to each marker.
class BlockReader {
 public:
  QV_LEX_INLINE BlockReader(Instrumenter &s, const lex::Block &b, Sink &out)
      : s_(s), b_(b), out_(out) {
    const lex::Masks &m = b.m;
    std::uint64_t comment_opens = m.semicolon & b.code;
    keep_ = ((b.code & ~comment_opens) | b.text | m.newline) & ~b.crlf & b.valid;
    std::uint64_t delimiters =
        m.open | m.close | m.quote | m.semicolon | m.apostrophe | m.blank | m.newline | b.crlf;
    tokens_ = b.code & ~delimiters;
    open_ = m.open & b.code;
    close_ = m.close & b.code;
    apostrophes_ = m.apostrophe & b.code;
    strings_ = b.strings;
    starts_ = tokens_ & ~((tokens_ << 1) | std::uint64_t{s.in_token});
    heads_ = starts_ & ((open_ << 1) | std::uint64_t{s.after_open});
  }

  QV_LEX_INLINE void read() {
    unsigned pos = 0;
    bool pending = false;  // the token at the block's end was read here
    if (s_.in_token) {     // the token from the last block ends here, or runs on
      unsigned e = token_end(0);
      token_bytes(s_, b_.p, e);
      if (e == b_.size) {
        finish(true);
        return;
      }
      end_token(e);
      pos = e;
    }
    for (;;) {
      std::uint64_t next = looked_at() & ~below(pos);
      if (next == 0) break;
      unsigned t = lowest(next);
      std::uint64_t bit = std::uint64_t{1} << t;
      pos = t + 1;
      if ((open_ & bit) != 0) {
        on_open();
      } else if ((close_ & bit) != 0) {
        on_close();
      } else if ((apostrophes_ & bit) != 0) {
        if (!s_.quoted) {  // quoting begins; a quote inside the datum is part of it
          s_.quoted = true;
          s_.quote_depth = 0;
        }
      } else if ((strings_ & bit) != 0) {
        if (s_.quoted && s_.quote_depth == 0) s_.quoted = false;  // the datum is a string
      } else {
        unsigned e = token_end(t);
        start_token(t);
        if (e == b_.size) {
          token_bytes(s_, b_.p + t, e - t);
          pending = true;
          break;
        }
        whole_token(b_.p + t, e - t);
        end_token(e);
        pos = e;
      }
    }
    finish(pending);
  }

 private:
  // The bytes to look at in the scanner's present state.
  QV_LEX_INLINE std::uint64_t looked_at() const {
    std::uint64_t bits = heads_;
    if (s_.quoted) {
      bits |= starts_ | open_ | close_ | strings_;
    } else {
      bits |= apostrophes_;
    }
    if (s_.params != Params::kNone) {
      bits |= open_ | close_;
      if (s_.params != Params::kInList) bits |= starts_;
    }
    return bits;
  }

  QV_LEX_INLINE void on_open() {
    if (s_.quoted) ++s_.quote_depth;
    if (s_.params == Params::kInList) {
      ++s_.param_depth;
    } else if (s_.params != Params::kNone) {
      s_.params = Params::kInList;
      s_.param_depth = 1;
    }
  }

  QV_LEX_INLINE void on_close() {
    if (s_.quoted && --s_.quote_depth <= 0) s_.quoted = false;  // the datum's list is closed
    if (s_.params == Params::kInList) {
      if (--s_.param_depth == 0) s_.params = Params::kNone;
    } else {
      s_.params = Params::kNone;  // the form ended before its parameter list
    }
  }

  // The end of the token that runs from `t`: the next delimiter, or the block's end.
  QV_LEX_INLINE unsigned token_end(unsigned t) const {
    std::uint64_t after = ~tokens_ & ~below(t);
    return after == 0 ? 64 : std::min(b_.size, lowest(after));
  }

  QV_LEX_INLINE std::uint64_t line_at(unsigned k) const {
    return s_.line + static_cast<std::uint64_t>(count(b_.m.newline & below(k)));
  }

  // Writes the kept bytes from where the output stands up to byte k.
  QV_LEX_INLINE void write_to(unsigned k) {
    std::uint64_t bits = keep_ & below(k) & ~below(written_);
    while (bits != 0) {
      unsigned a = lowest(bits);
      std::uint64_t gaps = ~bits & ~below(a);
      unsigned z = gaps == 0 ? 64 : lowest(gaps);
      out_.put(b_.p + a, z - a);
      bits &= ~below(z);
    }
    written_ = k;
  }

  // Reads a token that lies whole in the block (n bytes at p): only a token of a keyword's
  // length can be one.
  QV_LEX_INLINE void whole_token(const char *p, unsigned n) {
    s_.token_length = static_cast<std::uint8_t>(std::min<std::size_t>(n, kLongestKeyword + 1));
    if (n == 5) {
      s_.keywords = static_cast<std::uint8_t>((folds_to(p, "defun") ? kDefun : 0) |
                                              (folds_to(p, "quote") ? kQuote : 0));
    } else if (n == 6) {
      s_.keywords = folds_to(p, "lambda") ? kLambda : 0;
    } else {
      s_.keywords = n == 7 && folds_to(p, "defun-q") ? kDefunQ : 0;
    }
  }

  // A token begins at byte t. A head outside quoted data and parameter lists gets a marker;
  // any other token is a datum: the quoted one, or a function's name or a parameter list's
  // stand-in.
  QV_LEX_INLINE void start_token(unsigned t) {
    s_.in_token = true;
    s_.token_length = 0;
    s_.keywords = kAllKeywords;
    s_.head = ((heads_ >> t) & 1u) != 0;
    s_.marked = s_.head && !s_.quoted && s_.params != Params::kInList;
    if (s_.marked) {
      write_to(t);
      out_.marker(line_at(t));
    } else if (!s_.head) {
      if (s_.quoted && s_.quote_depth == 0) s_.quoted = false;
      if (s_.params == Params::kWantName) {
        s_.params = Params::kWantList;
      } else if (s_.params == Params::kWantList) {
        s_.params = Params::kNone;
      }
    }
  }

  // Ends the pending token before the delimiter at byte k; a marked keyword sets the flags.
  QV_LEX_INLINE void end_token(unsigned k) {
    if (s_.marked) {
      write_to(k);
      out_.room(1);
      out_.put(')');
      if (token_is(s_, kDefun) || token_is(s_, kDefunQ)) {
        s_.params = Params::kWantName;
      } else if (token_is(s_, kLambda)) {
        s_.params = Params::kWantList;
      } else if (token_is(s_, kQuote)) {
        s_.quoted = true;
        s_.quote_depth = 0;
      }
    }
    s_.in_token = false;
  }

  // Writes the rest of the block and carries the state over to the next one. A token that
  // runs on and was not looked at is no head and no keyword.
  QV_LEX_INLINE void finish(bool pending) {
    write_to(b_.size);
    unsigned last = b_.size - 1;
    s_.line += static_cast<std::uint64_t>(count(b_.m.newline));
    s_.after_open = ((open_ >> last) & 1u) != 0;
    if (!pending && ((tokens_ >> last) & 1u) != 0) {
      s_.in_token = true;
      s_.head = false;
      s_.marked = false;
      s_.keywords = 0;
      s_.token_length = kLongestKeyword + 1;
    }
  }

  Instrumenter &s_;
  const lex::Block &b_;
  Sink &out_;
  std::uint64_t keep_, tokens_, open_, close_, apostrophes_, strings_, starts_, heads_;
  unsigned written_ = 0;  // bytes of the block written or dropped
};

void feed_plain(Instrumenter &s, std::string_view in, Sink &out) {
  s.lexer.feed(in,
               [&](const lex::Block &b) QV_LEX_INLINE_LAMBDA { BlockReader(s, b, out).read(); });
}
QV_LEX_WIDE void feed_wide(Instrumenter &s, std::string_view in, Sink &out) {
  s.lexer.feed_wide(
      in, [&](const lex::Block &b) QV_LEX_INLINE_LAMBDA { BlockReader(s, b, out).read(); });
}

// Reads a piece that does not end in a carriage return.
void feed_bytes(Instrumenter &s, std::string_view in, std::string &text) {
  Sink out(text);
  if (lex::wide()) {
    feed_wide(s, in, out);
  } else {
    feed_plain(s, in, out);
  }
}

}  // namespace

void instrument_begin(Instrumenter &s) {
  s.lexer = lex::Lexer();
  s.lexer.tokens = true;
  s.line = 1;
  s.quote_depth = 0;
  s.param_depth = 0;
  s.after_open = true;
  s.in_token = false;
  s.marked = false;
  s.head = false;
  s.quoted = false;
  s.params = Params::kNone;
  s.token_length = 0;
  s.keywords = 0;
  s.held_cr = false;
}

void instrument_feed(Instrumenter &s, std::string_view in, std::string &text) {
  if (in.empty()) return;
  if (s.held_cr) {  // read now that the byte after it is known
    s.held_cr = false;
    if (in.front() != '\n') feed_bytes(s, "\r", text);
  }
  s.held_cr = in.back() == '\r';
  if (s.held_cr) in.remove_suffix(1);
  feed_bytes(s, in, text);
}

void instrument_end(Instrumenter &s, std::string &text) {
  if (s.held_cr) {
    s.held_cr = false;
    feed_bytes(s, "\r", text);
  }
  if (s.in_token && s.marked) text += ')';
  s.in_token = false;
}

std::string instrument_text(std::string_view source) {
  Instrumenter state;
  instrument_begin(state);
  std::string out;
  instrument_feed(state, source, out);
  instrument_end(state, out);
  return out;
}

}  // namespace qv
