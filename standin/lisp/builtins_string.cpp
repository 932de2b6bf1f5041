// The vl-string- functions and the other string functions of the extension (see
// builtins.h). Positions count from 0, as the vl- functions do (substr counts from 1).
// Contracts:
//
//   (vl-string-search PATTERN S [START])   the position of PATTERN in S from START, or nil.
//   (vl-string-subst NEW PATTERN S [START])  S with the first PATTERN from START replaced.
//   (vl-string-translate FROM TO S)        each character of S found in FROM replaced by the
//                                          one at the same place in TO (kept when TO is
//                                          shorter).
//   (vl-string-trim SET S), -left-trim, -right-trim  S without the characters of SET at
//                                          both ends, the start, the end.
//   (vl-string-position CODE S [START [FROM-END]])  the position of the character CODE from
//                                          START, or with FROM-END the last one at START or
//                                          after; nil when none.
//   (vl-string-mismatch S1 S2 [POS1 POS2 IGNORE-CASE])  the length of the common start of S1
//                                          from POS1 and S2 from POS2.
//   (vl-string-elt S POS)                  the code of the character at POS.
//   (vl-string->list S) (vl-list->string CODES)  the character codes of S; the string of
//                                          CODES.
//   (vl-prin1-to-string X) (vl-princ-to-string X)  X as prin1, princ would print it.
//   (acad_strlsort LIST)                   the strings sorted by their character codes.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "standin/lisp/builtins.h"
#include "standin/lisp/printer.h"

namespace lisp {
namespace {

// An optional position argument (0 when absent or nil); negative is an error.
std::size_t position_arg(Value *a, int n, int index) {
  if (index >= n || a[index].is_nil()) return 0;
  std::int32_t p = want_int(a[index]);
  if (p < 0) fail("bad argument value: non-negative: " + std::to_string(p));
  return static_cast<std::size_t>(p);
}

Value b_search(Interp &in, Value *a, int n) {
  const std::string &pattern = want_str(a[0]);
  const std::string &s = want_str(a[1]);
  std::size_t start = position_arg(a, n, 2);
  in.charge(s.size());
  if (start > s.size()) return Value();
  std::size_t at = s.find(pattern, start);
  return at == std::string::npos ? Value() : Value::integer(static_cast<std::int32_t>(at));
}

Value b_subst(Interp &in, Value *a, int n) {
  const std::string &to = want_str(a[0]);
  const std::string &pattern = want_str(a[1]);
  const std::string &s = want_str(a[2]);
  std::size_t start = position_arg(a, n, 3);
  in.need_room();
  in.charge(s.size());
  std::size_t at = start > s.size() ? std::string::npos : s.find(pattern, start);
  if (at == std::string::npos) return a[2];
  return Value::string(s.substr(0, at) + to + s.substr(at + pattern.size()));
}

Value b_translate(Interp &in, Value *a, int) {
  const std::string &from = want_str(a[0]);
  const std::string &to = want_str(a[1]);
  std::string s = want_str(a[2]);
  in.need_room();
  in.charge(s.size());
  for (char &c : s) {
    std::size_t i = from.find(c);
    if (i != std::string::npos && i < to.size()) c = to[i];
  }
  return Value::string(std::move(s));
}

template <bool Left, bool Right>
Value b_trim(Interp &in, Value *a, int) {
  const std::string &set = want_str(a[0]);
  const std::string &s = want_str(a[1]);
  in.need_room();
  in.charge(s.size());
  std::size_t b = 0, e = s.size();
  if (Left) {
    while (b < e && set.find(s[b]) != std::string::npos) ++b;
  }
  if (Right) {
    while (e > b && set.find(s[e - 1]) != std::string::npos) --e;
  }
  return Value::string(s.substr(b, e - b));
}

Value b_position(Interp &in, Value *a, int n) {
  std::int32_t code = want_int(a[0]);
  const std::string &s = want_str(a[1]);
  std::size_t start = position_arg(a, n, 2);
  bool from_end = n > 3 && !a[3].is_nil();
  in.charge(s.size());
  if (start >= s.size()) return Value();
  auto c = static_cast<char>(code & 0xff);
  std::size_t at = from_end ? s.rfind(c) : s.find(c, start);
  if (at == std::string::npos || at < start) return Value();
  return Value::integer(static_cast<std::int32_t>(at));
}

Value b_mismatch(Interp &in, Value *a, int n) {
  const std::string &s1 = want_str(a[0]);
  const std::string &s2 = want_str(a[1]);
  std::size_t i = position_arg(a, n, 2), j = position_arg(a, n, 3);
  bool fold = n > 4 && !a[4].is_nil();
  auto up = [fold](char c) { return fold && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  std::int32_t same = 0;
  while (i < s1.size() && j < s2.size() && up(s1[i]) == up(s2[j])) ++i, ++j, ++same;
  in.charge(static_cast<std::size_t>(same));
  return Value::integer(same);
}

Value b_elt(Interp &, Value *a, int) {
  const std::string &s = want_str(a[0]);
  std::int32_t pos = want_int(a[1]);
  if (pos < 0 || static_cast<std::size_t>(pos) >= s.size())
    fail("bad argument value: " + std::to_string(pos));
  return Value::integer(static_cast<unsigned char>(s[static_cast<std::size_t>(pos)]));
}

Value b_string_to_list(Interp &in, Value *a, int) {
  const std::string &s = want_str(a[0]);
  in.need_room();
  in.charge(s.size());
  std::vector<Value> out;
  out.reserve(s.size());
  for (char c : s) out.push_back(Value::integer(static_cast<unsigned char>(c)));
  return make_list(std::move(out));
}

Value b_list_to_string(Interp &in, Value *a, int) {
  want_list(a[0]);
  in.need_room();
  std::string s;
  for (const Value *p = &a[0]; p->is_cons(); p = &p->cons()->cdr) {
    std::int32_t c = want_int(p->cons()->car);
    if (c <= 0 || c > 255) fail("bad argument value: " + std::to_string(c));
    s += static_cast<char>(c);
  }
  in.charge(s.size());
  return Value::string(std::move(s));
}

template <bool Escape>
Value b_to_string(Interp &in, Value *a, int) {
  in.need_room();
  std::string s = print(a[0], Escape);
  in.charge(s.size());
  return Value::string(std::move(s));
}

Value b_strlsort(Interp &in, Value *a, int) {
  want_list(a[0]);
  std::vector<Value> items = list_items(a[0]);
  for (const Value &v : items) want_str(v);
  in.need_room();
  in.charge(items.size() * 4);
  std::stable_sort(items.begin(), items.end(),
                   [](const Value &x, const Value &y) { return x.text() < y.text(); });
  return make_list(std::move(items));
}

const Subr kStrings[] = {
    {"vl-string-search", b_search, nullptr, 2, 3},
    {"vl-string-subst", b_subst, nullptr, 3, 4},
    {"vl-string-translate", b_translate, nullptr, 3, 3},
    {"vl-string-trim", b_trim<true, true>, nullptr, 2, 2},
    {"vl-string-left-trim", b_trim<true, false>, nullptr, 2, 2},
    {"vl-string-right-trim", b_trim<false, true>, nullptr, 2, 2},
    {"vl-string-position", b_position, nullptr, 2, 4},
    {"vl-string-mismatch", b_mismatch, nullptr, 2, 5},
    {"vl-string-elt", b_elt, nullptr, 2, 2},
    {"vl-string->list", b_string_to_list, nullptr, 1, 1},
    {"vl-list->string", b_list_to_string, nullptr, 1, 1},
    {"vl-prin1-to-string", b_to_string<true>, nullptr, 1, 1},
    {"vl-princ-to-string", b_to_string<false>, nullptr, 1, 1},
    {"acad_strlsort", b_strlsort, nullptr, 1, 1},
};

}  // namespace

SubrTable string_builtins() { return {kStrings, sizeof kStrings / sizeof kStrings[0]}; }

}  // namespace lisp
