#include "instrument/debug_marks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "dialect/catalog.h"
#include "text/lexer.h"

namespace qv {

namespace {

// What a byte of the text (carriage returns before line feeds taken out) is to the work
// file. Every class but kDrop is copied.
enum Class : std::uint8_t {
  kDrop,        // a comment's byte, and the ';' that opens it
  kSeparator,   // a blank or newline outside strings (an inline comment's newlines too)
  kOpenParen,   // '(' of code
  kCloseParen,  // ')' of code
  kApostrophe,  // '\'' of code
  kStringOpen,  // the '"' that opens a string
  kText,        // a byte in a string, with the '"' that closes it
  kTokenByte    // any other byte of code: part of a token
};

std::string without_crlf(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i];
  }
  return text;
}

std::vector<std::uint8_t> classify_text(std::string_view text) {
  std::vector<std::uint8_t> classes(text.size(), kDrop);
  lex::Lexer lexer;
  lexer.tokens = true;
  std::size_t base = 0;
  lexer.feed(text, [&](const lex::Block &b) {
    const lex::Masks &m = b.m;
    std::uint64_t code = b.code & ~(m.semicolon & b.code);
    for (unsigned i = 0; i < b.size; ++i) {
      std::uint64_t bit = std::uint64_t{1} << i;
      std::uint8_t c = kDrop;
      if ((b.text & bit) != 0) {
        c = kText;
      } else if ((code & bit) != 0) {
        if ((m.open & bit) != 0) {
          c = kOpenParen;
        } else if ((m.close & bit) != 0) {
          c = kCloseParen;
        } else if ((m.apostrophe & bit) != 0) {
          c = kApostrophe;
        } else if ((m.quote & bit) != 0) {
          c = kStringOpen;
        } else if (((m.blank | m.newline) & bit) != 0) {
          c = kSeparator;
        } else {
          c = kTokenByte;
        }
      } else if ((m.newline & bit) != 0) {
        c = kSeparator;
      }
      classes[base + i] = c;
    }
    base += b.size;
  });
  return classes;
}

// An item of code: a parenthesis, a quote, a string's start or a token.
struct Item {
  enum Kind : std::uint8_t { kOpen, kClose, kQuote, kString, kToken } kind;
  bool head;          // a token directly after a '(' of code (or first in the text)
  std::size_t begin;  // its bytes in the text
  std::size_t end;
  std::uint64_t line;  // line of its first byte
};

std::vector<Item> read_items(std::string_view text, const std::vector<std::uint8_t> &classes) {
  std::size_t n = text.size();
  std::size_t count = 0;  // the items, counted first so that the vector never grows
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t c = classes[i];
    count += c == kTokenByte ? i == 0 || classes[i - 1] != kTokenByte
                             : c != kDrop && c != kSeparator && c != kText;
  }
  std::vector<Item> items;
  items.reserve(count);
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < n;) {
    switch (classes[i]) {
      case kOpenParen:
        items.push_back({Item::kOpen, false, i, i + 1, line});
        ++i;
        break;
      case kCloseParen:
        items.push_back({Item::kClose, false, i, i + 1, line});
        ++i;
        break;
      case kApostrophe:
        items.push_back({Item::kQuote, false, i, i + 1, line});
        ++i;
        break;
      case kStringOpen:
        items.push_back({Item::kString, false, i, i + 1, line});
        ++i;
        break;
      case kTokenByte: {
        std::size_t j = i;
        while (j < n && classes[j] == kTokenByte) ++j;
        items.push_back({Item::kToken, i == 0 || classes[i - 1] == kOpenParen, i, j, line});
        i = j;
        break;
      }
      default:
        if (text[i] == '\n') ++line;
        ++i;
        break;
    }
  }
  return items;
}

bool folds_to(std::string_view token, std::string_view word) {
  if (token.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = token[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The built-ins that call a function passed to them.
constexpr std::array<std::string_view, 12> kCallers = {"mapcar",
                                                       "apply",
                                                       "vl-sort",
                                                       "vl-sort-i",
                                                       "vl-member-if",
                                                       "vl-member-if-not",
                                                       "vl-remove-if",
                                                       "vl-remove-if-not",
                                                       "vl-some",
                                                       "vl-every",
                                                       "vlax-map-collection",
                                                       "vl-catch-all-apply"};

bool is_caller(std::string_view token) {
  for (std::string_view word : kCallers) {
    if (folds_to(token, word)) return true;
  }
  return false;
}

bool all_digits(std::string_view t, std::size_t from) {
  if (from >= t.size()) return false;
  for (std::size_t i = from; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// True when the dialect's reader reads `t` as a number: [+-]digits[.digits][e[+-]digits],
// with a digit before or after the point.
bool reads_as_number(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  if (t[i] != 'e' && t[i] != 'E') return false;
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  return all_digits(t, i);
}

// A token that reads as a symbol other than nil, of printable bytes the reader and the
// string escapes leave alone.
bool plain_symbol(std::string_view t) {
  if (t.empty() || t == "." || folds_to(t, "nil") || reads_as_number(t)) return false;
  for (char c : t) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '|' || c == '\\' || c == '"') return false;
  }
  return true;
}

// A function the file defines, as the entry of the list handed to the debugger.
struct Def {
  std::string name;
  std::string params;
  std::uint64_t line = 0;
  bool ok = true;     // nothing odd met so far
  bool done = false;  // the parameter list was read
};

// An open list. Lists are counted as they are written, in code and data alike; what a list
// is to the work file comes from the state the scanner is in at its head.
struct Frame {
  enum Role : std::uint8_t { kPlain, kCaller, kLoop, kDefun, kCond };
  std::size_t open = 0;        // byte of its '('
  std::uint64_t line = 0;      // line of its '('
  std::uint32_t elements = 0;  // elements begun: a quote and its datum are one
  bool quote_pending = false;  // the element begun is a quote whose datum is still to come
  Role role = kPlain;
  std::uint32_t pass_from = 0;    // kLoop: the element where a pass's calls begin
  bool armed = false;             // kLoop: that element has begun
  std::ptrdiff_t first = -1;      // kLoop: the first marker from there on
  std::ptrdiff_t def = -1;        // kDefun: its entry
  std::ptrdiff_t params_of = -1;  // the list is the parameter list of this entry
  bool flat = true;               // as a parameter list: plain symbols only so far
  bool clause = false;            // a list written directly in a call of COND: a clause
};

struct Marker {
  std::size_t begin;  // the token's bytes
  std::size_t end;
  std::uint64_t line;
  bool pass_start;
  bool may_name;  // a call of a name that is not the dialect's: named unless the file defines it
};

// Reads the items with the rules of qvload's scanner (instrument/instrumenter.cpp): a quote
// covers the datum after it, a parameter list follows DEFUN, DEFUN-Q (after the name) and
// LAMBDA; a head outside both is marked. On top of them: the quoted lambdas passed to the
// callers above are code, and the lists are followed for loops and definitions.
class Marks {
 public:
  Marks(std::string_view text, const std::vector<std::uint8_t> &classes,
        const std::vector<Item> &items)
      : text_(text), classes_(classes), items_(items) {
    std::size_t opens = 0;  // a marked token follows a '(', but the text's first
    for (const Item &it : items) opens += it.kind == Item::kOpen;
    markers_.reserve(opens + 1);
  }

  void run(DebugWork &work) {
    for (index_ = 0; index_ < items_.size(); ++index_) {
      const Item &it = items_[index_];
      switch (it.kind) {
        case Item::kOpen:
          on_open(it);
          break;
        case Item::kClose:
          on_close(it);
          break;
        case Item::kQuote:
          on_quote();
          break;
        case Item::kString:
          element(it);
          if (quoted_ && quote_depth_ == 0) quoted_ = false;
          break;
        case Item::kToken:
          on_token(it);
          break;
      }
    }
    work.quoted_lambdas = seen_;
    work.quoted_lambdas_marked = made_code_;
  }

  const std::vector<Marker> &markers() const { return markers_; }
  const std::vector<Def> &defs() const { return defs_; }

 private:
  enum Params : std::uint8_t { kNone, kWantName, kWantList, kInList };

  std::string_view token(const Item &it) const { return text_.substr(it.begin, it.end - it.begin); }

  // True when the items after `at` are '(' and the word LAMBDA.
  bool lambda_follows(std::size_t at) const {
    return at + 2 < items_.size() && items_[at + 1].kind == Item::kOpen &&
           items_[at + 2].kind == Item::kToken && folds_to(token(items_[at + 2]), "lambda");
  }

  // An item begins an element of the innermost list.
  void element(const Item &it) {
    if (stack_.empty()) return;
    Frame &f = stack_.back();
    if (f.quote_pending) {  // the quote's datum, or a quote inside it
      if (it.kind != Item::kQuote) f.quote_pending = false;
      return;
    }
    std::uint32_t e = f.elements++;
    if (it.kind == Item::kQuote) f.quote_pending = true;
    if (f.role == Frame::kLoop && !f.armed && e == f.pass_from) {
      f.armed = true;
      waiting_.push_back(stack_.size() - 1);
    }
    if (f.role == Frame::kDefun) {
      Def &d = defs_[static_cast<std::size_t>(f.def)];
      if (e == 1) {
        if (it.kind == Item::kToken && plain_symbol(token(it))) {
          d.name = std::string(token(it));
        } else {
          d.ok = false;
        }
      } else if (e == 2) {
        if (it.kind == Item::kToken && folds_to(token(it), "nil")) {
          d.params = "nil";
          d.done = true;
        } else if (it.kind == Item::kOpen) {
          params_list_ = f.def;
        } else {
          d.ok = false;
        }
      }
    }
    if (f.params_of >= 0 && !(it.kind == Item::kToken && plain_symbol(token(it)))) {
      f.flat = false;
    }
  }

  void on_open(const Item &it) {
    element(it);
    if (quoted_) ++quote_depth_;
    if (params_ == kInList) {
      ++param_depth_;
    } else if (params_ != kNone) {
      params_ = kInList;
      param_depth_ = 1;
    }
    Frame f;
    f.open = it.begin;
    f.line = it.line;
    f.params_of = params_list_;
    params_list_ = -1;
    f.clause = !stack_.empty() && stack_.back().role == Frame::kCond;
    stack_.push_back(f);
  }

  void on_close(const Item &it) {
    if (quoted_ && --quote_depth_ <= 0) quoted_ = false;
    if (params_ == kInList) {
      if (--param_depth_ == 0) params_ = kNone;
    } else {
      params_ = kNone;
    }
    if (stack_.empty()) return;
    Frame &f = stack_.back();
    if (f.armed && f.first < 0 && !waiting_.empty() && waiting_.back() == stack_.size() - 1) {
      waiting_.pop_back();
    }
    if (f.role == Frame::kLoop && f.first >= 0) {
      markers_[static_cast<std::size_t>(f.first)].pass_start = true;
    }
    if (f.params_of >= 0) {
      Def &d = defs_[static_cast<std::size_t>(f.params_of)];
      if (f.flat) {
        d.params = f.elements == 0 ? std::string("nil") : written(f.open, it.end);
        d.done = true;
      } else {
        d.ok = false;
      }
    }
    stack_.pop_back();
  }

  void on_quote() {
    const Item &it = items_[index_];
    element(it);
    if (lambda_follows(index_)) ++seen_;
    if (quoted_) return;  // part of the datum of an earlier quote
    if (params_ == kNone && !stack_.empty() && stack_.back().role == Frame::kCaller &&
        lambda_follows(index_)) {
      make_code();
      return;
    }
    quoted_ = true;
    quote_depth_ = 0;
  }

  // The quoted lambda whose '(' is the next item is code.
  void make_code() {
    lambda_ = index_ + 2;
    ++made_code_;
  }

  void on_token(const Item &it) {
    element(it);
    std::string_view t = token(it);
    if (it.head && folds_to(t, "quote") && lambda_follows(index_)) ++seen_;
    if (index_ == lambda_) {  // the word LAMBDA of a quoted lambda made code: not marked
      params_ = kWantList;
      if (!stack_.empty()) {
        stack_.back().role = Frame::kLoop;
        stack_.back().pass_from = 2;
      }
      return;
    }
    bool marked = it.head && !quoted_ && params_ != kInList;
    if (!marked) {
      if (!it.head) {
        if (quoted_ && quote_depth_ == 0) quoted_ = false;
        if (params_ == kWantName) {
          params_ = kWantList;
        } else if (params_ == kWantList) {
          params_ = kNone;
        }
      }
      return;
    }
    // A head follows its '(' directly: the innermost list is its call (none for a token
    // first in the text).
    Frame *call = stack_.empty() || stack_.back().open + 1 != it.begin ? nullptr : &stack_.back();
    // A call names what it calls, but for the head of a clause of COND: that is its test,
    // whose value the plain marker passes on. A token first in the text calls nothing.
    bool may_name = call != nullptr && !call->clause && plain_symbol(t) && !is_dialect_function(t);
    std::ptrdiff_t marker = static_cast<std::ptrdiff_t>(markers_.size());
    markers_.push_back({it.begin, it.end, it.line, false, may_name});
    for (std::size_t w : waiting_) stack_[w].first = marker;
    waiting_.clear();
    if (folds_to(t, "defun") || folds_to(t, "defun-q")) {
      params_ = kWantName;
      Def d;
      d.line = it.line;
      defs_.push_back(d);
      if (call != nullptr) {
        call->role = Frame::kDefun;
        call->def = static_cast<std::ptrdiff_t>(defs_.size() - 1);
      } else {
        defs_.back().ok = false;
      }
    } else if (folds_to(t, "lambda")) {
      params_ = kWantList;
      loop(call, 2);
    } else if (folds_to(t, "quote")) {
      if (stack_.size() >= 2 && call != nullptr &&
          stack_[stack_.size() - 2].role == Frame::kCaller && lambda_follows(index_)) {
        make_code();
      } else {
        quoted_ = true;
        quote_depth_ = 0;
      }
    } else if (folds_to(t, "repeat")) {
      loop(call, 2);
    } else if (folds_to(t, "while")) {
      loop(call, 1);
    } else if (folds_to(t, "foreach") || folds_to(t, "vlax-for")) {
      loop(call, 3);
    } else if (call != nullptr && is_caller(t)) {
      call->role = Frame::kCaller;
    } else if (call != nullptr && folds_to(t, "cond")) {
      call->role = Frame::kCond;
    }
  }

  static void loop(Frame *call, std::uint32_t pass_from) {
    if (call == nullptr) return;
    call->role = Frame::kLoop;
    call->pass_from = pass_from;
  }

  // The kept bytes from `begin` to `end` on one line: line breaks as spaces.
  std::string written(std::size_t begin, std::size_t end) const;

  std::string_view text_;
  const std::vector<std::uint8_t> &classes_;
  const std::vector<Item> &items_;
  std::size_t index_ = 0;  // the item being read
  bool quoted_ = false;
  std::int64_t quote_depth_ = 0;
  Params params_ = kNone;
  std::int64_t param_depth_ = 0;
  std::size_t lambda_ = static_cast<std::size_t>(-1);  // the LAMBDA of a quoted lambda made code
  std::ptrdiff_t params_list_ = -1;  // the next '(' opens the parameter list of this entry
  std::vector<Frame> stack_;
  std::vector<std::size_t> waiting_;  // loops armed and still without their first marker
  std::vector<Marker> markers_;
  std::vector<Def> defs_;
  std::size_t seen_ = 0;
  std::size_t made_code_ = 0;
};

std::string Marks::written(std::size_t begin, std::size_t end) const {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (classes_[i] == kDrop) continue;
    out += text_[i] == '\n' ? ' ' : text_[i];
  }
  return out;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The names the file defines, by DEFUN or DEFUN-Q wherever it stands, in lower case and
// sorted: whatever its parameter list, a definition makes its name a function.
std::vector<std::string> defined_names(const std::vector<Def> &defs) {
  std::vector<std::string> names;
  for (const Def &d : defs) {
    if (!d.name.empty()) names.push_back(folded(d.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void append_escaped(std::string &out, std::string_view s) {
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
}

}  // namespace

DebugWork debug_work(std::string_view source) {
  DebugWork work;
  std::string text = without_crlf(source);
  std::vector<std::uint8_t> classes = classify_text(text);
  std::vector<Item> items = read_items(text, classes);
  Marks marks(text, classes, items);
  marks.run(work);

  const std::vector<Marker> &markers = marks.markers();
  std::vector<std::string> defined = defined_names(marks.defs());
  work.text.reserve(text.size() + markers.size() * 12);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool at_marker = next < markers.size();
    if (at_marker && markers[next].begin == i) {
      const Marker &m = markers[next];
      bool named =
          m.may_name &&
          !std::binary_search(defined.begin(), defined.end(),
                              folded(std::string_view(text).substr(m.begin, m.end - m.begin)));
      work.text += named ? "(:? " : "(: ";
      if (m.pass_start) work.text += '-';
      work.text += std::to_string(m.line);
      work.text += named ? " '" : " ";
    }
    if (classes[i] != kDrop) work.text += text[i];
    if (at_marker && markers[next].end == i + 1) {
      work.text += ')';
      ++next;
    }
  }

  bool any = false;
  for (const Def &d : marks.defs()) {
    if (!d.ok || !d.done) continue;
    work.defs += any ? " (" : "((";
    any = true;
    work.defs += d.name;
    work.defs += " \"";
    append_escaped(work.defs, d.name);
    work.defs += "\" ";
    work.defs += std::to_string(d.line);
    work.defs += ' ';
    work.defs += d.params;
    work.defs += ')';
  }
  if (any) work.defs += ')';
  return work;
}

}  // namespace qv
