// The reader (see reader.h).
#include "standin/lisp/reader.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace lisp {
namespace {

constexpr int kEnd = -1;

struct State {
  SymbolTable *symbols = nullptr;
  std::string_view text;
  std::size_t pos = 0;
  int depth = 0;
  ReadStatus status = ReadStatus::kForm;
  std::string error;
  int open = 0;
  bool in_string = false;
};

int current(const State &s) {
  if (s.pos >= s.text.size()) return kEnd;
  auto c = static_cast<unsigned char>(s.text[s.pos]);
  return c == 26 ? kEnd : c;  // control-Z ends the text
}

int peek(const State &s) {
  if (s.pos + 1 >= s.text.size()) return kEnd;
  auto c = static_cast<unsigned char>(s.text[s.pos + 1]);
  return c == 26 ? kEnd : c;
}

void fail(State *s, ReadStatus status, const char *message) {
  if (s->status != ReadStatus::kForm) return;
  s->status = status;
  s->error = message;
  s->open = s->depth;
}

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_delimiter(int c) {
  return c == kEnd || is_blank(c) || c == '(' || c == ')' || c == '"' || c == '\'' || c == ';';
}

void skip_blanks(State *s) {
  for (;;) {
    int c = current(*s);
    if (is_blank(c)) {
      ++s->pos;
    } else if (c == ';' && peek(*s) == '|') {
      std::size_t end = s->text.find("|;", s->pos + 2);
      s->pos = end == std::string_view::npos ? s->text.size() : end + 2;
    } else if (c == ';') {
      while (current(*s) != kEnd && current(*s) != '\n') ++s->pos;
    } else {
      return;
    }
  }
}

Value read_string(State *s) {
  ++s->pos;
  std::string out;
  for (;;) {
    int c = current(*s);
    if (c == kEnd) {
      s->in_string = true;
      fail(s, ReadStatus::kIncomplete, "malformed string on input");
      return Value();
    }
    ++s->pos;
    if (c == '"') return Value::string(std::move(out));
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    int e = current(*s);
    if (e == kEnd) continue;  // reported as an open string above
    ++s->pos;
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'e':
        out += '\x1b';
        break;
      default:
        if (e >= '0' && e <= '7') {
          int code = e - '0';
          for (int i = 0; i < 2 && current(*s) >= '0' && current(*s) <= '7'; ++i) {
            code = code * 8 + (current(*s) - '0');
            ++s->pos;
          }
          out += static_cast<char>(code & 0xff);
        } else {
          out += static_cast<char>(e);
        }
    }
  }
}

bool all_digits(std::string_view t, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

Value read_value(State *s);

// Skips to the form that must follow a dot or a quote; false, with the reader failed, when
// the text ends first (incomplete) or a ')' comes first (the error `on_close`).
bool form_follows(State *s, const char *on_close) {
  skip_blanks(s);
  if (current(*s) == kEnd) {
    fail(s, ReadStatus::kIncomplete, "malformed list on input");
    return false;
  }
  if (current(*s) == ')') {
    fail(s, ReadStatus::kError, on_close);
    return false;
  }
  return true;
}

Value read_list(State *s) {
  ++s->pos;
  Value head;
  Cons *tail = nullptr;
  for (;;) {
    skip_blanks(s);
    int c = current(*s);
    if (c == kEnd) {
      fail(s, ReadStatus::kIncomplete, "malformed list on input");
      return Value();
    }
    if (c == ')') {
      ++s->pos;
      return head;
    }
    if (c == '.' && is_delimiter(peek(*s))) {
      if (tail == nullptr) {
        fail(s, ReadStatus::kError, "misplaced dot on input");
        return Value();
      }
      ++s->pos;
      if (!form_follows(s, "misplaced dot on input")) return Value();
      tail->cdr = read_value(s);
      if (s->status != ReadStatus::kForm) return Value();
      skip_blanks(s);
      if (current(*s) == kEnd) {
        fail(s, ReadStatus::kIncomplete, "malformed list on input");
        return Value();
      }
      if (current(*s) != ')') {
        fail(s, ReadStatus::kError, "misplaced dot on input");
        return Value();
      }
      ++s->pos;
      return head;
    }
    Value item = read_value(s);
    if (s->status != ReadStatus::kForm) return Value();
    Value cell = Value::cons(std::move(item), Value());
    Cons *next = cell.cons();
    if (tail == nullptr) {
      head = std::move(cell);
    } else {
      tail->cdr = std::move(cell);
    }
    tail = next;
  }
}

Value read_value(State *s) {
  if (s->depth >= kMaxReadDepth) {
    fail(s, ReadStatus::kError, "lists nested too deeply on input");
    return Value();
  }
  int c = current(*s);
  switch (c) {
    case '(': {
      ++s->depth;
      Value v = read_list(s);
      if (s->status == ReadStatus::kForm) --s->depth;
      return v;
    }
    case ')':
      fail(s, ReadStatus::kError, "extra right paren on input");
      return Value();
    case '"':
      return read_string(s);
    case '\'': {
      ++s->pos;
      if (!form_follows(s, "extra right paren on input")) return Value();
      ++s->depth;
      Value quoted = read_value(s);
      if (s->status != ReadStatus::kForm) return Value();
      --s->depth;
      return Value::cons(Value::symbol(s->symbols->intern("quote")),
                         Value::cons(std::move(quoted), Value()));
    }
    default: {
      std::size_t start = s->pos;
      while (!is_delimiter(current(*s))) ++s->pos;
      if (s->pos - start == 1 && s->text[start] == '.') {
        s->pos = start;
        fail(s, ReadStatus::kError, "misplaced dot on input");
        return Value();
      }
      return read_atom(s->symbols, s->text.substr(start, s->pos - start));
    }
  }
}

}  // namespace

Value read_atom(SymbolTable *symbols, std::string_view t) {
  std::size_t start = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (all_digits(t, start, t.size())) {
    std::string text(t);
    errno = 0;
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    // The magnitude must fit: -2147483648 reads as a real, as in the host.
    if (errno == 0 && n >= -std::numeric_limits<std::int32_t>::max() &&
        n <= std::numeric_limits<std::int32_t>::max())
      return Value::integer(static_cast<std::int32_t>(n));
    return Value::real(std::strtod(text.c_str(), nullptr));
  }
  std::size_t i = start, int_digits = 0, frac_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++int_digits;
  bool point = i < t.size() && t[i] == '.';
  if (point) {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++frac_digits;
  }
  bool number = int_digits + frac_digits > 0;
  if (number && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t e = i + 1;
    if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
    number = all_digits(t, e, t.size());
    i = t.size();
  }
  if (number && i == t.size()) return Value::real(std::strtod(std::string(t).c_str(), nullptr));
  if (t.size() == 3 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'i' && (t[2] | 0x20) == 'l')
    return Value();
  return Value::symbol(symbols->intern(t));
}

ReadResult Reader::read() {
  State s;
  s.symbols = symbols_;
  s.text = text_;
  s.pos = pos_;
  ReadResult result;
  skip_blanks(&s);
  if (current(s) == kEnd) {
    pos_ = text_.size();
    result.status = ReadStatus::kEnd;
    return result;
  }
  Value form = read_value(&s);
  result.status = s.status;
  if (s.status == ReadStatus::kForm) {
    pos_ = s.pos;
    result.form = std::move(form);
  } else {
    result.error = std::move(s.error);
    result.open = s.open;
    result.in_string = s.in_string;
  }
  return result;
}

}  // namespace lisp
