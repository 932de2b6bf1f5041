#include "dap/bindings.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace qv::dap {

namespace {

// A form open at the scanner's position.
struct Open {
  std::size_t at = 0;              // where its parenthesis is
  int line = 0;                    // on which line
  int items = 0;                   // the items read in it so far
  bool loop = false;               // headed by foreach or vlax-for
  bool lambda = false;             // headed by lambda
  bool parameters = false;         // a lambda's parameter list (and locals)
  std::vector<std::string> names;  // what it binds
};

struct Scanner {
  std::size_t at = 0;      // the next character
  int line = 1;            // the line of `at`
  int wanted = 0;          // the line asked about
  std::vector<Open> open;  // the forms open, outermost first
  std::vector<std::pair<std::size_t, std::vector<std::string>>> spans;  // (opened at, names)
};

bool ends_symbol(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '"' ||
         c == ';' || c == '\'';
}

bool is_named(std::string_view symbol, const char *name) {
  std::size_t i = 0;
  for (; i < symbol.size() && name[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(symbol[i])) != name[i]) return false;
  return i == symbol.size() && name[i] == '\0';
}

// An item (symbol is "" for one that is no symbol) read at the top of the innermost form.
void take_item(Scanner &s, std::string_view symbol) {
  if (s.open.empty()) return;
  Open &o = s.open.back();
  ++o.items;
  if (o.parameters) {
    if (!symbol.empty() && symbol != "/") o.names.emplace_back(symbol);
  } else if (o.items == 1) {
    o.loop = is_named(symbol, "foreach") || is_named(symbol, "vlax-for");
    o.lambda = is_named(symbol, "lambda");
  } else if (o.items == 2 && o.loop && !symbol.empty()) {
    o.names.emplace_back(symbol);
  }
}

void open_form(Scanner &s) {
  Open o;
  o.at = s.at;
  o.line = s.line;
  if (!s.open.empty()) {
    Open &outer = s.open.back();
    o.parameters = outer.lambda && outer.items == 1;
    ++outer.items;
  }
  s.open.push_back(std::move(o));
}

void close_form(Scanner &s) {
  Open o = std::move(s.open.back());
  s.open.pop_back();
  if (o.parameters) {
    s.open.back().names = std::move(o.names);  // the lambda's
    return;
  }
  if (o.line <= s.wanted && s.line >= s.wanted && !o.names.empty())
    s.spans.emplace_back(o.at, std::move(o.names));
}

}  // namespace

std::vector<std::string> bound_around(std::string_view text, int line) {
  Scanner s;
  s.wanted = line;
  const std::size_t end = text.size();
  while (s.at < end) {
    switch (char c = text[s.at]) {
      case '\n':
        ++s.line;
        ++s.at;
        break;
      case ';':
        if (s.at + 1 < end && text[s.at + 1] == '|') {
          std::size_t close = text.find("|;", s.at + 2);
          std::size_t after = close == std::string_view::npos ? end : close + 2;
          for (; s.at < after; ++s.at) s.line += text[s.at] == '\n';
        } else {
          while (s.at < end && text[s.at] != '\n') ++s.at;
        }
        break;
      case '"':
        for (++s.at; s.at < end && text[s.at] != '"'; ++s.at) {
          if (text[s.at] == '\\' && s.at + 1 < end) ++s.at;
          s.line += text[s.at] == '\n';
        }
        ++s.at;
        take_item(s, "");
        break;
      case '(':
        open_form(s);
        ++s.at;
        break;
      case ')':
        if (!s.open.empty()) close_form(s);
        ++s.at;
        break;
      case '\'':
        ++s.at;
        break;
      default:
        if (std::isspace(static_cast<unsigned char>(c))) {
          ++s.at;
        } else {
          std::size_t start = s.at;
          while (s.at < end && !ends_symbol(text[s.at])) ++s.at;
          take_item(s, text.substr(start, s.at - start));
        }
    }
  }
  while (!s.open.empty()) close_form(s);
  std::sort(s.spans.begin(), s.spans.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto &span : s.spans)
    for (const std::string &n : span.second)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  return names;
}

}  // namespace qv::dap
