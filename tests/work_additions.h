// Compares the debugger's work text with qvload's: the same text but for markers added
// around names and marker lines negated. Used by the tests and the fuzz target.
#ifndef QV_TESTS_WORK_ADDITIONS_H
#define QV_TESTS_WORK_ADDITIONS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qv_test {

// What debug_only_adds() found.
struct Additions {
  bool same = false;        // `debug` is `plain` with markers added and lines negated
  std::size_t added = 0;    // markers in `debug` that `plain` has not
  std::size_t negated = 0;  // markers whose line is negated
  std::string where;        // when not the same: the text of `debug` from where it differs
};

namespace detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of a marker's opening "(: N " or "(: -N " at `at`, or 0.
inline std::size_t marker_prefix(std::string_view s, std::size_t at, bool allow_minus) {
  if (s.substr(at, 3) != "(: ") return 0;
  std::size_t i = at + 3;
  if (allow_minus && i < s.size() && s[i] == '-') ++i;
  std::size_t digits = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == digits || i >= s.size() || s[i] != ' ') return 0;
  return i + 1 - at;
}

inline bool ends_token(char c) {
  return c == '(' || c == ')' || c == '"' || c == '\'' || c == ';' || c == ' ' || c == '\t' ||
         c == '\n';
}

}  // namespace detail

// Walks both texts side by side. Where they differ, `debug` must hold a negated marker
// where `plain` has the same marker unnegated, or a marker "(: N TOKEN)" where `plain` has
// TOKEN alone, N (or -N) the line the marker stands on.
inline Additions debug_only_adds(std::string_view debug, std::string_view plain) {
  using detail::marker_prefix;
  Additions a;
  std::size_t i = 0, j = 0;
  std::size_t line = 1;
  while (i < debug.size() || j < plain.size()) {
    if (i < debug.size() && j < plain.size() && debug[i] == plain[j]) {
      line += debug[i] == '\n';
      // A negated marker where qvload's has the number: "(: -" against "(: 7".
      std::size_t dp = marker_prefix(debug, i, true);
      std::size_t pp = marker_prefix(plain, j, false);
      if (dp != 0 && pp != 0 && debug[i + 3] == '-' &&
          debug.substr(i + 4, dp - 4) == plain.substr(j + 3, pp - 3)) {
        ++a.negated;
        i += dp;
        j += pp;
        continue;
      }
      ++i;
      ++j;
      continue;
    }
    std::size_t dp = i < debug.size() ? marker_prefix(debug, i, true) : 0;
    if (dp == 0) {
      a.where = std::string(debug.substr(i, 60));
      return a;
    }
    // An added marker on its line: the token follows, then the marker's ')'.
    bool minus = debug[i + 3] == '-';
    std::string_view number = debug.substr(i + 3 + minus, dp - 4 - minus);
    if (number != std::to_string(line)) {
      a.where = std::string(debug.substr(i, 60));
      return a;
    }
    a.negated += minus;
    ++a.added;
    i += dp;
    std::size_t start = i;
    while (i < debug.size() && j < plain.size() && debug[i] == plain[j] &&
           !detail::ends_token(debug[i])) {
      ++i;
      ++j;
    }
    if (i == start || i >= debug.size() || debug[i] != ')') {
      a.where = std::string(debug.substr(start, 60));
      return a;
    }
    ++i;
  }
  a.same = true;
  return a;
}

}  // namespace qv_test

#endif  // QV_TESTS_WORK_ADDITIONS_H
