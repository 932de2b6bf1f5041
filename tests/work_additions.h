// Compares the debugger's work text with qvload's: the same text but for markers added
// around names, marker lines negated and markers that carry the name they call. Used by the
// tests and the fuzz target.
#ifndef QV_TESTS_WORK_ADDITIONS_H
#define QV_TESTS_WORK_ADDITIONS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv_test {

// What debug_only_adds() found.
struct Additions {
  bool same = false;               // `debug` is `plain` with markers added, named and negated
  std::size_t added = 0;           // markers in `debug` that `plain` has not
  std::size_t negated = 0;         // markers whose line is negated
  std::vector<std::string> names;  // the names of the named markers, "(:? N 'NAME)", in order
  std::string where;               // when not the same: the text of `debug` from where it differs
};

namespace detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The opening of a marker: "(: N ", "(: -N ", "(:? N '" or "(:? -N '".
struct Prefix {
  std::size_t length = 0;  // 0: no marker opens there
  bool named = false;
  bool minus = false;
  std::string_view number;  // N
};

inline Prefix marker_prefix(std::string_view s, std::size_t at) {
  Prefix p;
  std::size_t i = at;
  if (s.substr(at, 4) == "(:? ") {
    p.named = true;
    i += 4;
  } else if (s.substr(at, 3) == "(: ") {
    i += 3;
  } else {
    return p;
  }
  if (i < s.size() && s[i] == '-') {
    p.minus = true;
    ++i;
  }
  std::size_t digits = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == digits || i >= s.size() || s[i] != ' ') return Prefix{};
  p.number = s.substr(digits, i - digits);
  ++i;
  if (p.named) {
    if (i >= s.size() || s[i] != '\'') return Prefix{};
    ++i;
  }
  p.length = i - at;
  return p;
}

inline bool ends_token(char c) {
  return c == '(' || c == ')' || c == '"' || c == '\'' || c == ';' || c == ' ' || c == '\t' ||
         c == '\n';
}

// The token at `at` when a marker's ')' follows it, or empty.
inline std::string_view marked_token(std::string_view s, std::size_t at) {
  std::size_t end = at;
  while (end < s.size() && !ends_token(s[end])) ++end;
  if (end == at || end >= s.size() || s[end] != ')') return {};
  return s.substr(at, end - at);
}

}  // namespace detail

// Walks both texts side by side. Where they differ, `debug` must hold, where `plain` has a
// marker "(: N TOKEN)", the same marker negated "(: -N TOKEN)" or named "(:? N 'TOKEN)" (or
// both), or, where `plain` has TOKEN alone, a marker "(: N TOKEN)" or "(:? N 'TOKEN)" (N
// or -N) with N the line the marker stands on.
// `glued` takes one more difference, for texts of arbitrary sources: an inline comment
// between two tokens of quoted data, which qvload drops and writes the tokens together
// ('(f;|c|;g) reads (fg)), where a quoted lambda made code keeps them apart with the
// marker's ')' ((:? 1 'f)g).
inline Additions debug_only_adds(std::string_view debug, std::string_view plain,
                                 bool glued = false) {
  using detail::marker_prefix;
  using detail::Prefix;
  Additions a;
  std::size_t i = 0, j = 0;
  std::size_t line = 1;
  auto fail = [&](std::size_t at) {
    a.where = std::string(debug.substr(at, 60));
    return a;
  };
  while (i < debug.size() || j < plain.size()) {
    Prefix dp = i < debug.size() ? marker_prefix(debug, i) : Prefix{};
    Prefix pp = j < plain.size() ? marker_prefix(plain, j) : Prefix{};
    if (dp.length != 0 && pp.length != 0 && !pp.named && !pp.minus && (dp.minus || dp.named) &&
        dp.number == pp.number) {
      // qvload's marker, negated or named: the same token and ')' follow in both.
      std::string_view token = detail::marked_token(debug, i + dp.length);
      if (token.empty() ||
          plain.substr(j + pp.length, token.size() + 1) != std::string(token) + ")") {
        return fail(i);
      }
      a.negated += dp.minus;
      if (dp.named) a.names.emplace_back(token);
      i += dp.length + token.size() + 1;
      j += pp.length + token.size() + 1;
      continue;
    }
    if (i < debug.size() && j < plain.size() && debug[i] == plain[j]) {
      line += debug[i] == '\n';
      ++i;
      ++j;
      continue;
    }
    // An added marker on its line: the token follows, then the marker's ')'. The token
    // ends where qvload's does; with `glued`, also where the rest of qvload's token follows
    // the marker (see debug_only_adds).
    if (dp.length == 0 || dp.number != std::to_string(line)) return fail(i);
    std::string_view token = detail::marked_token(debug, i + dp.length);
    std::size_t after = j + token.size();
    std::size_t next = i + dp.length + token.size() + 1;
    if (token.empty() || plain.substr(j, token.size()) != token ||
        (after < plain.size() && !detail::ends_token(plain[after]) &&
         (!glued || next >= debug.size() || debug[next] != plain[after]))) {
      return fail(i);
    }
    a.negated += dp.minus;
    ++a.added;
    if (dp.named) a.names.emplace_back(token);
    i += dp.length + token.size() + 1;
    j += token.size();
  }
  a.same = true;
  return a;
}

}  // namespace qv_test

#endif  // QV_TESTS_WORK_ADDITIONS_H
