#include "dap/columns.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace qv::dap {
namespace {

// Ends a name: what the reader takes as the start of something else.
bool ends_name(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '(' || c == ')' || c == '\'' ||
         c == '"' || c == ';' || c == '`' || c == ',';
}

// Whether text, a whole name, reads as a number (12, -3, 1.5), not a symbol (1+).
bool is_number(const std::string &text) {
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

bool same_letters(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The 1-based column, in UTF-16 code units, of byte `at` of line.
int column_of(const std::string &line, std::size_t at) {
  int column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    column += byte >= 0xF0 ? 2 : 1;       // beyond the first plane: a surrogate pair
  }
  return column;
}

}  // namespace

int call_column(const std::string &line, const std::string &callee) {
  // The "(" of the line that open a call, with the name after each.
  struct Open {
    std::size_t at;
    std::string name;
  };
  std::vector<Open> calls;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == ';') {
      break;
    } else if (c == '(' && (i == 0 || line[i - 1] != '\'')) {
      std::size_t end = i + 1;
      while (end < line.size() && !ends_name(line[end])) ++end;
      if (end > i + 1) calls.push_back({i, line.substr(i + 1, end - i - 1)});
    }
  }
  if (!callee.empty()) {
    const Open *prefix = nullptr;
    for (const Open &call : calls) {
      if (call.name.size() < callee.size() ||
          !std::equal(callee.begin(), callee.end(), call.name.begin(), same_letters))
        continue;
      if (call.name.size() == callee.size()) return column_of(line, call.at);
      if (prefix == nullptr) prefix = &call;
    }
    if (prefix != nullptr) return column_of(line, prefix->at);
  }
  for (const Open &call : calls)
    if (!is_number(call.name)) return column_of(line, call.at);
  return 1;
}

}  // namespace qv::dap
