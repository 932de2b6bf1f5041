// The core built-ins (see builtins.h). Over 600 lines: the core's subjects (lists,
// numbers, strings, predicates, evaluation, output, files, console input) share this file
// until they have a file each, as the vl- and string functions have.
#include "standin/lisp/builtins.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"

namespace lisp {

std::int32_t want_int(const Value &v) {
  if (!v.is_int()) type_error("fixnump", v);
  return v.as_int();
}

double want_num(const Value &v) {
  if (!v.is_number()) type_error("numberp", v);
  return v.number();
}

const std::string &want_str(const Value &v) {
  if (!v.is_str()) type_error("stringp", v);
  return v.text();
}

void want_list(const Value &v) {
  if (!v.is_list()) type_error("listp", v);
}

Symbol *want_sym(const Value &v) {
  if (!v.is_sym()) type_error("symbolp", v);
  return v.sym();
}

Value truth(Interp &in, bool b) { return b ? Value::symbol(in.sym_t) : Value(); }

std::string native_path(const std::string &name) {
#ifdef _WIN32
  return name;
#else
  std::string out = name;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
#endif
}

bool leading_number(const std::string &s, double *d, std::size_t *used) {
  const char *p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  const char *q = p;
  if (*q == '+' || *q == '-') ++q;
  bool digits = false;
  while (*q >= '0' && *q <= '9') ++q, digits = true;
  if (*q == '.') {
    ++q;
    while (*q >= '0' && *q <= '9') ++q, digits = true;
  }
  if (!digits) return false;
  if (*q == 'e' || *q == 'E') {
    const char *e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    if (*e >= '0' && *e <= '9') {
      while (*e >= '0' && *e <= '9') ++e;
      q = e;
    }
  }
  *d = std::strtod(std::string(p, q).c_str(), nullptr);
  *used = static_cast<std::size_t>(q - s.c_str());
  return true;
}

namespace {

// --- Helpers ----------------------------------------------------------------------------

std::int32_t wrap(std::int64_t n) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)));
}

Value real_result(double d, const char *what, const Value &arg) {
  if (std::isnan(d)) fail(std::string("function undefined for argument: ") + print(arg, true));
  (void)what;
  return Value::real(d);
}

// --- Lists ------------------------------------------------------------------------------

template <unsigned Code, int Len>
Value b_cxr(Interp &, Value *a, int) {
  Value v = a[0];
  for (int k = 0; k < Len; ++k) {
    if (v.is_nil()) return v;
    if (!v.is_cons()) type_error("consp", v);
    Value next = ((Code >> k) & 1u) ? v.cons()->car : v.cons()->cdr;
    v = std::move(next);
  }
  return v;
}

Value b_cons(Interp &in, Value *a, int) {
  in.need_room();
  return Value::cons(a[0], a[1]);
}

Value b_list(Interp &in, Value *a, int n) {
  in.need_room();
  in.charge(static_cast<std::size_t>(n));
  Value list;
  for (int i = n; i-- > 0;) list = Value::cons(a[i], list);
  return list;
}

Value b_append(Interp &in, Value *a, int n) {
  in.need_room();
  if (n == 0) return Value();
  for (int i = 0; i < n; ++i) want_list(a[i]);
  // Every list but the last is copied, so each must end in nil: (append '(1 . 2) '(3)) is
  // an error, not a list that lost the 2.
  for (int i = 0; i + 1 < n; ++i) {
    const Value *p = &a[i];
    while (p->is_cons()) p = &p->cons()->cdr;
    if (!p->is_nil()) type_error("listp", a[i]);
  }
  Value result = a[n - 1];
  for (int i = n - 1; i-- > 0;) {
    std::vector<Value> items = list_items(a[i]);
    in.charge(items.size());
    for (std::size_t k = items.size(); k-- > 0;) result = Value::cons(items[k], result);
  }
  return result;
}

Value b_reverse(Interp &in, Value *a, int) {
  in.need_room();
  want_list(a[0]);
  Value out;
  for (const Value *p = &a[0]; p->is_cons(); p = &p->cons()->cdr) {
    in.charge(16);
    out = Value::cons(p->cons()->car, out);
  }
  return out;
}

Value b_length(Interp &, Value *a, int) {
  want_list(a[0]);
  std::int32_t n = 0;
  for (const Value *p = &a[0]; p->is_cons(); p = &p->cons()->cdr) ++n;
  return Value::integer(n);
}

Value b_nth(Interp &, Value *a, int) {
  std::int32_t i = want_int(a[0]);
  want_list(a[1]);
  if (i < 0) return Value();
  const Value *p = &a[1];
  for (; p->is_cons() && i > 0; p = &p->cons()->cdr) --i;
  return p->is_cons() ? p->cons()->car : Value();
}

Value b_member(Interp &, Value *a, int) {
  want_list(a[1]);
  for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr) {
    if (equal(a[0], p->cons()->car, 0)) return *p;
  }
  return Value();
}

Value b_assoc(Interp &, Value *a, int) {
  want_list(a[1]);
  if (a[0].is_str()) {
    // The usual string key, compared here: equal to a string of the same text only.
    for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr) {
      const Value &entry = p->cons()->car;
      if (!entry.is_cons() || !entry.cons()->car.is_str()) continue;
      if (same_text(a[0].text(), entry.cons()->car.text())) return entry;
    }
    return Value();
  }
  for (const Value *p = &a[1]; p->is_cons(); p = &p->cons()->cdr) {
    const Value &entry = p->cons()->car;
    if (entry.is_cons() && equal(a[0], entry.cons()->car, 0)) return entry;
  }
  return Value();
}

Value b_last(Interp &, Value *a, int) {
  want_list(a[0]);
  const Value *p = &a[0];
  if (!p->is_cons()) return Value();
  while (p->cons()->cdr.is_cons()) p = &p->cons()->cdr;
  return p->cons()->car;
}

constexpr int kMaxStructureDepth = 100000;

Value subst(Interp &in, const Value &to, const Value &from, const Value &tree, int depth) {
  in.need_room();
  if (depth > kMaxStructureDepth) fail("stack overflow");
  in.charge(16);
  if (equal(from, tree, 0)) return to;
  if (!tree.is_cons()) return tree;
  std::vector<Value> items;
  const Value *p = &tree;
  for (; p->is_cons(); p = &p->cons()->cdr)
    items.push_back(subst(in, to, from, p->cons()->car, depth + 1));
  Value result = equal(from, *p, 0) ? to : *p;
  for (std::size_t k = items.size(); k-- > 0;) result = Value::cons(std::move(items[k]), result);
  return result;
}

Value b_subst(Interp &in, Value *a, int) { return subst(in, a[0], a[1], a[2], 0); }

Value b_mapcar(Interp &in, Value *a, int n) {
  int lists = n - 1;
  std::vector<const Value *> at(static_cast<std::size_t>(lists));
  for (int i = 0; i < lists; ++i) {
    want_list(a[i + 1]);
    at[static_cast<std::size_t>(i)] = &a[i + 1];
  }
  std::vector<Value> out;
  std::vector<Value> args(static_cast<std::size_t>(lists));
  std::vector<Value> call;  // what one call gets (and may take over): reused
  for (;;) {
    for (int i = 0; i < lists; ++i) {
      const Value *p = at[static_cast<std::size_t>(i)];
      if (!p->is_cons()) return make_list(std::move(out));
      args[static_cast<std::size_t>(i)] = p->cons()->car;
      at[static_cast<std::size_t>(i)] = &p->cons()->cdr;
    }
    in.check_steps();
    in.need_room();
    call.assign(args.begin(), args.end());
    out.push_back(in.apply(a[0], call.data(), lists));
  }
}

Value b_apply(Interp &in, Value *a, int) {
  want_list(a[1]);
  std::vector<Value> args = list_items(a[1]);
  in.charge(args.size());
  return in.apply(a[0], args.data(), static_cast<int>(args.size()));
}

// --- Numbers ----------------------------------------------------------------------------

Value b_add(Interp &, Value *a, int n) {
  std::int32_t acc = 0;
  int i = 0;
  for (; i < n && a[i].is_int(); ++i) acc = wrap(std::int64_t{acc} + a[i].as_int());
  if (i == n) return Value::integer(acc);
  double d = acc;
  for (; i < n; ++i) d += want_num(a[i]);
  return Value::real(d);
}

Value b_sub(Interp &, Value *a, int n) {
  if (n == 0) return Value::integer(0);
  if (n == 1) {
    if (a[0].is_int()) return Value::integer(wrap(-std::int64_t{a[0].as_int()}));
    return Value::real(-want_num(a[0]));
  }
  if (a[0].is_int()) {
    std::int32_t acc = a[0].as_int();
    int i = 1;
    for (; i < n && a[i].is_int(); ++i) acc = wrap(std::int64_t{acc} - a[i].as_int());
    if (i == n) return Value::integer(acc);
    double d = acc;
    for (; i < n; ++i) d -= want_num(a[i]);
    return Value::real(d);
  }
  double d = want_num(a[0]);
  for (int i = 1; i < n; ++i) d -= want_num(a[i]);
  return Value::real(d);
}

Value b_mul(Interp &, Value *a, int n) {
  if (n == 0) return Value::integer(0);
  std::int32_t acc = 1;
  int i = 0;
  for (; i < n && a[i].is_int(); ++i) acc = wrap(std::int64_t{acc} * a[i].as_int());
  if (i == n) return Value::integer(acc);
  double d = acc;
  for (; i < n; ++i) d *= want_num(a[i]);
  return Value::real(d);
}

Value b_div(Interp &, Value *a, int n) {
  if (n == 0) return Value::integer(0);
  want_num(a[0]);
  if (n == 1) return a[0];
  bool ints = true;
  for (int i = 0; i < n; ++i) ints = ints && want_num(a[i]) == want_num(a[i]) && a[i].is_int();
  if (ints) {
    std::int64_t acc = a[0].as_int();
    for (int i = 1; i < n; ++i) {
      if (a[i].as_int() == 0) fail("divide by zero");
      acc = wrap(acc / a[i].as_int());
    }
    return Value::integer(wrap(acc));
  }
  double d = a[0].number();
  for (int i = 1; i < n; ++i) {
    if (a[i].number() == 0) fail("divide by zero");
    d /= a[i].number();
  }
  return Value::real(d);
}

Value b_rem(Interp &, Value *a, int n) {
  if (n == 0) return Value::integer(0);
  bool ints = true;
  for (int i = 0; i < n; ++i) {
    want_num(a[i]);
    ints = ints && a[i].is_int();
  }
  if (ints) {
    std::int64_t acc = a[0].as_int();
    for (int i = 1; i < n; ++i) {
      if (a[i].as_int() == 0) fail("divide by zero");
      acc = acc % a[i].as_int();
    }
    return Value::integer(wrap(acc));
  }
  double d = a[0].number();
  for (int i = 1; i < n; ++i) {
    if (a[i].number() == 0) fail("divide by zero");
    d = std::fmod(d, a[i].number());
  }
  return Value::real(d);
}

Value b_inc(Interp &, Value *a, int) {
  if (a[0].is_int()) return Value::integer(wrap(std::int64_t{a[0].as_int()} + 1));
  return Value::real(want_num(a[0]) + 1);
}

Value b_dec(Interp &, Value *a, int) {
  if (a[0].is_int()) return Value::integer(wrap(std::int64_t{a[0].as_int()} - 1));
  return Value::real(want_num(a[0]) - 1);
}

Value b_abs(Interp &, Value *a, int) {
  if (a[0].is_int()) return Value::integer(wrap(std::llabs(std::int64_t{a[0].as_int()})));
  return Value::real(std::fabs(want_num(a[0])));
}

Value min_max(Value *a, int n, bool max) {
  if (n == 0) return Value::integer(0);
  bool ints = true;
  for (int i = 0; i < n; ++i) {
    want_num(a[i]);
    ints = ints && a[i].is_int();
  }
  int best = 0;
  for (int i = 1; i < n; ++i) {
    bool better = max ? a[i].number() > a[best].number() : a[i].number() < a[best].number();
    if (better) best = i;
  }
  return ints ? a[best] : Value::real(a[best].number());
}

Value b_min(Interp &, Value *a, int n) { return min_max(a, n, false); }
Value b_max(Interp &, Value *a, int n) { return min_max(a, n, true); }

Value b_fix(Interp &, Value *a, int) {
  if (a[0].is_int()) return a[0];
  double d = std::trunc(want_num(a[0]));
  if (d >= -2147483648.0 && d <= 2147483647.0) return Value::integer(static_cast<std::int32_t>(d));
  return Value::real(d);
}

Value b_float(Interp &, Value *a, int) { return Value::real(want_num(a[0])); }

Value b_sqrt(Interp &, Value *a, int) {
  double d = want_num(a[0]);
  if (d < 0) fail("function undefined for argument: " + print(a[0], true));
  return Value::real(std::sqrt(d));
}

Value b_exp(Interp &, Value *a, int) { return Value::real(std::exp(want_num(a[0]))); }

Value b_log(Interp &, Value *a, int) {
  double d = want_num(a[0]);
  if (d <= 0) fail("function undefined for argument: " + print(a[0], true));
  return Value::real(std::log(d));
}

Value b_sin(Interp &, Value *a, int) { return real_result(std::sin(want_num(a[0])), "sin", a[0]); }
Value b_cos(Interp &, Value *a, int) { return real_result(std::cos(want_num(a[0])), "cos", a[0]); }

Value b_atan(Interp &, Value *a, int n) {
  double y = want_num(a[0]);
  if (n == 1) return Value::real(std::atan(y));
  return Value::real(std::atan2(y, want_num(a[1])));
}

Value b_expt(Interp &, Value *a, int) {
  want_num(a[0]);
  want_num(a[1]);
  if (a[0].is_int() && a[1].is_int()) {
    std::int32_t base = a[0].as_int(), e = a[1].as_int();
    if (e < 0) {
      if (base == 0) fail("divide by zero");
      return Value::integer(base == 1 ? 1 : base == -1 ? (e % 2 ? -1 : 1) : 0);
    }
    std::int32_t r = 1;
    for (std::int32_t i = 0; i < e && i < 64; ++i) r = wrap(std::int64_t{r} * base);
    if (e >= 64 && base != 0 && base != 1 && base != -1) {
      r = 1;
      std::int32_t b = base;
      for (std::int32_t k = e; k > 0; k >>= 1) {
        if (k & 1) r = wrap(std::int64_t{r} * b);
        b = wrap(std::int64_t{b} * b);
      }
    }
    return Value::integer(r);
  }
  double r = std::pow(a[0].number(), a[1].number());
  return real_result(r, "expt", a[0]);
}

Value b_gcd(Interp &, Value *a, int) {
  std::int64_t x = std::llabs(std::int64_t{want_int(a[0])});
  std::int64_t y = std::llabs(std::int64_t{want_int(a[1])});
  while (y != 0) {
    std::int64_t t = x % y;
    x = y;
    y = t;
  }
  return Value::integer(wrap(x));
}

Value b_logand(Interp &, Value *a, int n) {
  std::int32_t r = n == 0 ? 0 : -1;
  for (int i = 0; i < n; ++i) r &= want_int(a[i]);
  return Value::integer(r);
}

Value b_logior(Interp &, Value *a, int n) {
  std::int32_t r = 0;
  for (int i = 0; i < n; ++i) r |= want_int(a[i]);
  return Value::integer(r);
}

Value b_lsh(Interp &, Value *a, int n) {
  auto v = static_cast<std::uint32_t>(n > 0 ? want_int(a[0]) : 0);
  std::int32_t bits = n > 1 ? want_int(a[1]) : 0;
  if (bits >= 32 || bits <= -32) return Value::integer(0);
  v = bits >= 0 ? v << bits : v >> -bits;
  return Value::integer(static_cast<std::int32_t>(v));
}

Value b_not_bits(Interp &, Value *a, int) { return Value::integer(~want_int(a[0])); }

// (boole OP I1 I2 ...): OP's bits 1, 2, 4, 8 stand for the bit pairs 11, 10, 01, 00.
Value b_boole(Interp &, Value *a, int n) {
  std::int32_t op = want_int(a[0]);
  std::int32_t r = want_int(a[1]);
  for (int i = 2; i < n; ++i) {
    std::int32_t b = want_int(a[i]);
    std::int32_t out = 0;
    if (op & 1) out |= r & b;
    if (op & 2) out |= r & ~b;
    if (op & 4) out |= ~r & b;
    if (op & 8) out |= ~r & ~b;
    r = out;
  }
  return Value::integer(r);
}

// <0, 0, >0 for numbers (both numbers) or strings (both strings).
int compare(const Value &x, const Value &y) {
  if (x.is_number() && y.is_number()) {
    if (x.is_int() && y.is_int()) return x.as_int() < y.as_int() ? -1 : x.as_int() > y.as_int();
    double a = x.number(), b = y.number();
    return a < b ? -1 : a > b;
  }
  if (x.is_str() && y.is_str()) {
    int c = std::strcmp(x.text().c_str(), y.text().c_str());
    return c < 0 ? -1 : c > 0;
  }
  type_error(x.is_number() || x.is_str() ? (x.is_str() ? "stringp" : "numberp") : "numberp",
             x.is_number() || x.is_str() ? y : x);
}

// = and /=: numbers by value, strings by text, any other values by identity (eq), never
// an error: (= 3 "3") is nil.
bool same_value(const Value &x, const Value &y) {
  if (x.is_number() && y.is_number()) return compare(x, y) == 0;
  if (x.is_str() && y.is_str()) return x.text() == y.text();
  return x.same(y);
}

template <int Op>
Value b_compare(Interp &in, Value *a, int n) {
  if (Op <= 1) {
    for (int i = 0; i + 1 < n; ++i) {
      if (same_value(a[i], a[i + 1]) != (Op == 0)) return Value();
    }
    return truth(in, true);
  }
  for (int i = 0; i + 1 < n; ++i) {
    int c = compare(a[i], a[i + 1]);
    bool ok = Op == 2 ? c < 0 : Op == 3 ? c > 0 : Op == 4 ? c <= 0 : c >= 0;
    if (!ok) return Value();
  }
  if (n == 1) compare(a[0], a[0]);
  return truth(in, true);
}

Value b_zerop(Interp &in, Value *a, int) { return truth(in, want_num(a[0]) == 0); }
Value b_minusp(Interp &in, Value *a, int) { return truth(in, want_num(a[0]) < 0); }
Value b_numberp(Interp &in, Value *a, int) { return truth(in, a[0].is_number()); }

std::vector<double> want_point(const Value &v) {
  std::vector<double> p;
  for (const Value *q = &v; q->is_cons(); q = &q->cons()->cdr)
    p.push_back(want_num(q->cons()->car));
  if (p.size() < 2) type_error("pointp", v);
  return p;
}

Value b_distance(Interp &, Value *a, int) {
  std::vector<double> p = want_point(a[0]), q = want_point(a[1]);
  double dz = p.size() > 2 && q.size() > 2 ? p[2] - q[2] : 0;
  return Value::real(
      std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + dz * dz));
}

Value b_angle(Interp &, Value *a, int) {
  std::vector<double> p = want_point(a[0]), q = want_point(a[1]);
  double r = std::atan2(q[1] - p[1], q[0] - p[0]);
  if (r < 0) r += 2 * 3.14159265358979323846;
  return Value::real(r);
}

Value b_polar(Interp &in, Value *a, int) {
  in.need_room();
  std::vector<double> p = want_point(a[0]);
  double ang = want_num(a[1]), d = want_num(a[2]);
  std::vector<Value> out = {Value::real(p[0] + d * std::cos(ang)),
                            Value::real(p[1] + d * std::sin(ang))};
  if (p.size() > 2) out.push_back(Value::real(p[2]));
  return make_list(std::move(out));
}

// (inters P1 P2 P3 P4 [ONSEG]): where line P1-P2 meets line P3-P4 (in plan: x and y; a z
// taken along P1-P2 when all four have one), nil when parallel or, unless ONSEG is given as
// nil, outside either segment.
Value b_inters(Interp &in, Value *a, int n) {
  std::vector<double> p[4];
  for (int i = 0; i < 4; ++i) p[i] = want_point(a[i]);
  bool on_segments = n < 5 || !a[4].is_nil();
  double dx1 = p[1][0] - p[0][0], dy1 = p[1][1] - p[0][1];
  double dx2 = p[3][0] - p[2][0], dy2 = p[3][1] - p[2][1];
  double det = dx1 * dy2 - dy1 * dx2;
  if (std::fabs(det) < 1e-12 * (std::fabs(dx1 * dy2) + std::fabs(dy1 * dx2) + 1e-300))
    return Value();
  double ex = p[2][0] - p[0][0], ey = p[2][1] - p[0][1];
  double t = (ex * dy2 - ey * dx2) / det;
  double u = (ex * dy1 - ey * dx1) / det;
  const double eps = 1e-10;
  if (on_segments && (t < -eps || t > 1 + eps || u < -eps || u > 1 + eps)) return Value();
  in.need_room();
  std::vector<Value> out = {Value::real(p[0][0] + t * dx1), Value::real(p[0][1] + t * dy1)};
  bool three_d = p[0].size() > 2 && p[1].size() > 2 && p[2].size() > 2 && p[3].size() > 2;
  if (three_d) out.push_back(Value::real(p[0][2] + t * (p[1][2] - p[0][2])));
  return make_list(std::move(out));
}

// --- Strings ----------------------------------------------------------------------------

Value b_strcat(Interp &in, Value *a, int n) {
  in.need_room();
  std::string out;
  for (int i = 0; i < n; ++i) {
    in.charge(want_str(a[i]).size());
    out += a[i].text();
  }
  return Value::string(std::move(out));
}

Value b_strlen(Interp &, Value *a, int n) {
  std::size_t total = 0;
  for (int i = 0; i < n; ++i) total += want_str(a[i]).size();
  return Value::integer(wrap(static_cast<std::int64_t>(total)));
}

Value b_substr(Interp &in, Value *a, int n) {
  in.need_room();
  const std::string &s = want_str(a[0]);
  std::int32_t start = want_int(a[1]);
  if (start < 1) fail("bad argument value: non-positive: " + std::to_string(start));
  std::size_t from = static_cast<std::size_t>(start - 1);
  if (from >= s.size()) return Value::string("");
  std::size_t count = std::string::npos;
  if (n > 2) {
    std::int32_t len = want_int(a[2]);
    if (len < 0) fail("bad argument value: non-positive: " + std::to_string(len));
    count = static_cast<std::size_t>(len);
  }
  return Value::string(s.substr(from, count));
}

Value b_strcase(Interp &in, Value *a, int n) {
  in.need_room();
  std::string s = want_str(a[0]);
  in.charge(s.size());
  bool lower = n > 1 && !a[1].is_nil();
  for (char &c : s) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return Value::string(std::move(s));
}

Value b_ascii(Interp &, Value *a, int) {
  const std::string &s = want_str(a[0]);
  return Value::integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

Value b_chr(Interp &, Value *a, int) {
  std::int32_t c = want_int(a[0]) & 0xff;
  return Value::string(c == 0 ? std::string() : std::string(1, static_cast<char>(c)));
}

Value b_atoi(Interp &, Value *a, int) {
  const std::string &s = want_str(a[0]);
  errno = 0;
  long long n = std::strtoll(s.c_str(), nullptr, 10);
  if (n > std::numeric_limits<std::int32_t>::max()) n = std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) n = std::numeric_limits<std::int32_t>::min();
  return Value::integer(static_cast<std::int32_t>(n));
}

Value b_atof(Interp &, Value *a, int) {
  double d = 0;
  std::size_t used = 0;
  if (!leading_number(want_str(a[0]), &d, &used)) d = 0;
  return Value::real(d);
}

Value b_itoa(Interp &in, Value *a, int) {
  in.need_room();
  return Value::string(std::to_string(want_int(a[0])));
}

Value b_read(Interp &in, Value *a, int n) {
  in.need_room();
  if (n == 0) return Value();
  const std::string &s = want_str(a[0]);
  // A plain name, the usual text read (a symbol made from a string), is one atom: the
  // reader would see the same token.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  bool name = !s.empty() && letter(s[0]);
  for (std::size_t i = 1; name && i < s.size(); ++i)
    name = letter(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == ':' || s[i] == '_';
  if (name) return read_atom(&in.symbols(), s);
  Reader reader(&in.symbols(), s);
  ReadResult r = reader.read();
  if (r.status == ReadStatus::kEnd) return Value();
  if (r.status != ReadStatus::kForm) fail(r.error);
  return r.form;
}

// One element of a wcmatch pattern: a set of characters, a digit, a letter, any
// character, any run of characters.
struct WildToken {
  enum Kind { kChar, kDigit, kAlpha, kNonAlnum, kAny, kStar, kSet } kind = kChar;
  char c = 0;
  std::vector<std::pair<unsigned char, unsigned char>> ranges;  // kSet
  bool negate = false;                                          // kSet with ~
};

// Parses one alternative of a pattern; false when a [ is not closed.
bool parse_wild(const std::string &p, std::vector<WildToken> *out) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    WildToken t;
    char c = p[i];
    if (c == '`' && i + 1 < p.size()) {
      t.c = p[++i];
    } else if (c == '#') {
      t.kind = WildToken::kDigit;
    } else if (c == '@') {
      t.kind = WildToken::kAlpha;
    } else if (c == '.') {
      t.kind = WildToken::kNonAlnum;
    } else if (c == '?') {
      t.kind = WildToken::kAny;
    } else if (c == '*') {
      t.kind = WildToken::kStar;
    } else if (c == '[') {
      t.kind = WildToken::kSet;
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '~') t.negate = true, ++j;
      bool first = true;
      for (; j < p.size() && (p[j] != ']' || first); ++j) {
        first = false;
        auto lo = static_cast<unsigned char>(p[j]);
        auto hi = lo;
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          hi = static_cast<unsigned char>(p[j + 2]);
          j += 2;
        }
        t.ranges.emplace_back(lo, hi);
      }
      if (j >= p.size()) return false;
      i = j;
    } else {
      t.c = c;
    }
    out->push_back(std::move(t));
  }
  return true;
}

bool wild_one(const WildToken &t, unsigned char c) {
  switch (t.kind) {
    case WildToken::kChar:
      return static_cast<unsigned char>(t.c) == c;
    case WildToken::kDigit:
      return c >= '0' && c <= '9';
    case WildToken::kAlpha:
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    case WildToken::kNonAlnum:
      return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    case WildToken::kAny:
      return true;
    case WildToken::kSet: {
      bool in = false;
      for (const auto &r : t.ranges) in = in || (c >= r.first && c <= r.second);
      return in != t.negate;
    }
    case WildToken::kStar:
      break;
  }
  return false;
}

// Whether text matches the tokens (dynamic programming: time text x pattern, no backtracking).
bool wild_match(const std::vector<WildToken> &tokens, const std::string &text) {
  std::vector<char> row(text.size() + 1, 0), next(text.size() + 1, 0);
  row[0] = 1;  // no tokens match the empty prefix only
  for (const WildToken &t : tokens) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t j = 0; j <= text.size(); ++j) {
      if (t.kind == WildToken::kStar) {
        next[j] = static_cast<char>(row[j] || (j > 0 && next[j - 1]));
      } else if (j > 0) {
        next[j] =
            static_cast<char>(row[j - 1] && wild_one(t, static_cast<unsigned char>(text[j - 1])));
      }
    }
    row.swap(next);
  }
  return row[text.size()] != 0;
}

Value b_wcmatch(Interp &in, Value *a, int) {
  const std::string &text = want_str(a[0]);
  const std::string &pattern = want_str(a[1]);
  in.charge(text.size() * (pattern.size() + 1));
  // Alternatives separated by commas outside [ ] and not escaped.
  std::vector<std::string> alternatives(1);
  bool in_set = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '`' && i + 1 < pattern.size()) {
      alternatives.back() += c;
      alternatives.back() += pattern[++i];
      continue;
    }
    if (c == '[') in_set = true;
    if (c == ']') in_set = false;
    if (c == ',' && !in_set) {
      alternatives.emplace_back();
      continue;
    }
    alternatives.back() += c;
  }
  for (const std::string &alt : alternatives) {
    bool negate = !alt.empty() && alt[0] == '~';
    std::vector<WildToken> tokens;
    if (!parse_wild(negate ? alt.substr(1) : alt, &tokens)) continue;
    if (wild_match(tokens, text) != negate) return truth(in, true);
  }
  return Value();
}

// (snvalid NAME [FLAG]): whether NAME may name a layer, block or other table entry: not
// empty, at most 255 characters, no control character nor any of < > / \ " : ; ? * , = `,
// and a | only when FLAG is 1 (the names of attached drawings' entries).
Value b_snvalid(Interp &in, Value *a, int n) {
  const std::string &name = want_str(a[0]);
  bool bar = n > 1 && !a[1].is_nil() && want_int(a[1]) == 1;
  if (name.empty() || name.size() > 255) return Value();
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("<>/\\\":;?*,=`", c) != nullptr)
      return Value();
    if (c == '|' && !bar) return Value();
  }
  return truth(in, true);
}

// --- Predicates -------------------------------------------------------------------------

Value b_null(Interp &in, Value *a, int) { return truth(in, a[0].is_nil()); }
Value b_atom(Interp &in, Value *a, int) { return truth(in, !a[0].is_cons()); }
Value b_listp(Interp &in, Value *a, int) { return truth(in, a[0].is_list()); }
Value b_eq(Interp &in, Value *a, int) { return truth(in, a[0].same(a[1])); }

Value b_equal(Interp &in, Value *a, int n) {
  double fuzz = n > 2 ? want_num(a[2]) : 0;
  return truth(in, equal(a[0], a[1], fuzz));
}

Value b_boundp(Interp &in, Value *a, int) {
  if (a[0].is_nil()) return Value();
  return truth(in, !want_sym(a[0])->value.is_nil());
}

Value b_type(Interp &in, Value *a, int) {
  const char *name = nullptr;
  switch (a[0].tag()) {
    case Tag::kNil:
      return Value();
    case Tag::kInt:
      name = "INT";
      break;
    case Tag::kReal:
      name = "REAL";
      break;
    case Tag::kStr:
      name = "STR";
      break;
    case Tag::kSym:
      name = "SYM";
      break;
    case Tag::kCons:
      name = "LIST";
      break;
    case Tag::kSubr:
      name = "SUBR";
      break;
    case Tag::kUsubr:
      name = "USUBR";
      break;
    case Tag::kExt:
      name = "EXRXSUBR";
      break;
    case Tag::kFile:
      name = "FILE";
      break;
    case Tag::kCaught:
      name = "VL-CATCH-ALL-APPLY-ERROR";
      break;
  }
  return Value::symbol(in.symbols().intern(name));
}

// --- Evaluation -------------------------------------------------------------------------

Value b_eval(Interp &in, Value *a, int) { return in.eval(a[0]); }

Value b_set(Interp &, Value *a, int) {
  want_sym(a[0])->value = a[1];
  return a[1];
}

// (load NAME [ONFAILURE]): when the file cannot be found, ONFAILURE instead of the error
// "LOAD failed": called (without arguments) when it is a function, else its value.
Value b_load(Interp &in, Value *a, int n) {
  std::string name = native_path(want_str(a[0]));
  if (n > 1) {
    std::string path = in.env().files ? in.find_file(name) : std::string();
    if (path.empty() && in.env().files) path = in.find_file(name + ".lsp");
    if (path.empty()) {
      Tag t = a[1].tag();
      bool function = t == Tag::kUsubr || t == Tag::kExt ||
                      (t == Tag::kSubr && a[1].subr()->special == nullptr);
      return function ? in.apply(a[1], nullptr, 0) : a[1];
    }
  }
  try {
    return in.load(name);
  } catch (Error &e) {
    // The name as the program gave it.
    if (e.message == "LOAD failed: " + quote(name))
      e.message = "LOAD failed: " + quote(a[0].text());
    throw;
  }
}

// (getenv NAME): what setenv set, else the process's environment variable; nil when none.
// (setenv NAME VALUE): sets it for this session (as the host's own settings, not the
// process's environment), returns VALUE.
Symbol *setting(Interp &in, const std::string &name) {
  return in.symbols().intern("\x02" + upper(name));
}

Value b_getenv(Interp &in, Value *a, int) {
  const std::string &name = want_str(a[0]);
  Value set = setting(in, name)->value;
  if (!set.is_nil()) return set;
  const char *v = std::getenv(name.c_str());
  return v == nullptr ? Value() : Value::string(v);
}

Value b_setenv(Interp &in, Value *a, int) {
  want_str(a[1]);
  setting(in, want_str(a[0]))->value = a[1];
  return a[1];
}

// (defun-q-list-ref 'NAME): the list a defun-q function is; (defun-q-list-set 'NAME LIST)
// makes it that list again.
Value b_defun_q_list_ref(Interp &, Value *a, int) {
  Value v = want_sym(a[0])->value;
  return v.is_cons() ? v : Value();
}

Value b_defun_q_list_set(Interp &, Value *a, int) {
  want_list(a[1]);
  want_sym(a[0])->value = a[1];
  return a[0];
}

Value b_exit(Interp &, Value *, int) { fail("quit / exit abort"); }
Value b_nothing(Interp &, Value *, int) { return Value(); }

// --- Output and files -------------------------------------------------------------------

File *want_file(const Value &v) {
  if (v.tag() != Tag::kFile) type_error("streamp", v);
  File *f = v.file();
  if (f->stream == nullptr) type_error("streamp", v);
  return f;
}

// Writes text to the command line, or to a file opened for writing (LF as CR LF).
void put(Interp &in, Value *file, const std::string &text) {
  if (file == nullptr) {
    in.env().write(text);
    return;
  }
  File *f = want_file(*file);
  if (!f->writing) type_error("streamp", *file);
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  std::fwrite(out.data(), 1, out.size(), f->stream);
}

Value *file_arg(Value *a, int n, int index) {
  return n > index && !a[index].is_nil() ? &a[index] : nullptr;
}

Value b_princ(Interp &in, Value *a, int n) {
  if (n == 0) return Value::symbol(in.sym_void);
  put(in, file_arg(a, n, 1), print(a[0], false));
  return a[0];
}

Value b_prin1(Interp &in, Value *a, int n) {
  if (n == 0) return Value::symbol(in.sym_void);
  put(in, file_arg(a, n, 1), print(a[0], true));
  return a[0];
}

Value b_print(Interp &in, Value *a, int n) {
  if (n == 0) return Value::symbol(in.sym_void);
  put(in, file_arg(a, n, 1), "\n" + print(a[0], true) + " ");
  return a[0];
}

Value b_prompt(Interp &in, Value *a, int) {
  in.env().write(want_str(a[0]));
  return Value();
}

Value b_terpri(Interp &in, Value *, int) {
  in.env().write("\n");
  return Value();
}

Value b_open(Interp &in, Value *a, int) {
  std::string name = native_path(want_str(a[0]));
  std::string mode = upper(want_str(a[1]));
  const char *how = mode == "R" ? "rb" : mode == "W" ? "wb" : mode == "A" ? "ab" : nullptr;
  if (how == nullptr) fail("bad argument value: " + print(a[1], true));
  if (!in.env().files || name.empty()) return Value();
  std::FILE *stream = std::fopen(name.c_str(), how);
  if (stream == nullptr) return Value();
  auto *f = new File();
  f->stream = stream;
  f->writing = mode != "R";
  f->name = a[0].text();
  return Value::adopt(Tag::kFile, f);
}

Value b_close(Interp &, Value *a, int) {
  File *f = want_file(a[0]);
  std::fclose(f->stream);
  f->stream = nullptr;
  return Value();
}

// The next byte of a file opened for reading, the Windows way; -1 at the end.
int next_byte(File *f) {
  if (f->at_end) return -1;
  int c = f->peeked != -2 ? f->peeked : std::fgetc(f->stream);
  f->peeked = -2;
  if (c == 26 || c == EOF) {
    f->at_end = true;
    return -1;
  }
  if (c == '\r') {
    int d = std::fgetc(f->stream);
    if (d == '\n') return '\n';
    f->peeked = d == EOF ? -1 : d;
    if (d == EOF) f->peeked = EOF;
  }
  return c;
}

Environment::Line ask(Interp &in, const std::string &prompt, std::string *line) {
  Environment::Line r = in.env().read_line(prompt, line);
  return r;
}

Value b_read_line(Interp &in, Value *a, int n) {
  if (n == 0 || a[0].is_nil()) {
    std::string line;
    if (in.console_line(&line) != Environment::Line::kRead) return Value();
    return Value::string(line);
  }
  File *f = want_file(a[0]);
  if (f->writing) type_error("streamp", a[0]);
  std::string line;
  int c = next_byte(f);
  if (c < 0) return Value();
  while (c >= 0 && c != '\n') {
    line += static_cast<char>(c);
    c = next_byte(f);
  }
  return Value::string(std::move(line));
}

Value b_read_char(Interp &in, Value *a, int n) {
  if (n == 0 || a[0].is_nil()) {
    int c = in.console_char();
    return c < 0 ? Value() : Value::integer(c);
  }
  File *f = want_file(a[0]);
  if (f->writing) type_error("streamp", a[0]);
  int c = next_byte(f);
  return c < 0 ? Value() : Value::integer(c);
}

Value b_write_line(Interp &in, Value *a, int n) {
  put(in, file_arg(a, n, 1), want_str(a[0]) + "\n");
  return a[0];
}

Value b_write_char(Interp &in, Value *a, int n) {
  std::int32_t c = want_int(a[0]);
  put(in, file_arg(a, n, 1), std::string(1, static_cast<char>(c & 0xff)));
  return a[0];
}

Value b_findfile(Interp &in, Value *a, int) {
  std::string name = native_path(want_str(a[0]));
  if (!in.env().files) return Value();
  std::string path = in.find_file(name);
  return path.empty() ? Value() : Value::string(path);
}

// --- Console input ----------------------------------------------------------------------

// The answer typed at prompt. A cancelled answer fails with "Function cancelled", and one
// the user ended the input at (Ctrl-D at a terminal) with "end of input": errors that
// vl-catch-all-apply catches, so that a program can ask again. At the end of a script or
// a pipe the answer fails with "Function cancelled", which nothing catches.
std::string read_answer(Interp &in, const std::string &prompt) {
  std::string line;
  switch (ask(in, prompt, &line)) {
    case Environment::Line::kRead:
      return line;
    case Environment::Line::kCancel:
      throw Error{"Function cancelled", false, false, true};
    case Environment::Line::kClosed:
      throw Error{"end of input", false, false, true};
    case Environment::Line::kEnd:
      break;
  }
  fail("Function cancelled");
}

Value b_getstring(Interp &in, Value *a, int n) {
  bool spaces = false;
  std::string prompt;
  if (n == 1) {
    if (a[0].is_str()) {
      prompt = a[0].text();
    } else {
      spaces = !a[0].is_nil();
    }
  } else if (n == 2) {
    spaces = !a[0].is_nil();
    prompt = want_str(a[1]);
  }
  in.get_rules = Interp::GetRules();
  std::string line = read_answer(in, prompt);
  if (!spaces) line = line.substr(0, line.find(' '));
  return Value::string(line);
}

std::string trimmed(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The keyword an answer stands for, in any case: the keyword itself; for one whose capitals
// start it ("LType"), any start of it at least as long as its capitals ("lt", "LTYP"); for
// one with capitals inside ("eXit"), those capitals ("x"). Empty when none.
std::string keyword_for(const std::vector<std::string> &keywords, const std::string &answer) {
  std::string a = upper(answer);
  if (a.empty()) return std::string();
  for (const std::string &k : keywords) {
    std::string u = upper(k);
    if (a == u) return k;
    std::string caps;
    for (char c : k) {
      if (c >= 'A' && c <= 'Z') caps += c;
    }
    if (caps.empty()) continue;
    bool leading = u.compare(0, caps.size(), caps) == 0 && k.compare(0, caps.size(), caps) == 0;
    if (leading && a.size() >= caps.size() && a.size() <= u.size() &&
        u.compare(0, a.size(), a) == 0)
      return k;
    if (!leading && a == caps) return k;
  }
  return std::string();
}

// Asks until the answer fits: returns nil for an empty answer (when allowed), a keyword
// string, or what parse makes of the answer (nil when it does not read, after `complaint`).
template <typename Parse>
Value ask_until(Interp &in, const std::string &prompt, const char *complaint, Parse parse) {
  Interp::GetRules rules = std::move(in.get_rules);
  in.get_rules = Interp::GetRules();
  for (;;) {
    std::string line = trimmed(read_answer(in, prompt));
    if (line.empty()) {
      if ((rules.bits & 1) == 0) return Value();
      in.env().write("Requires a value.\n");
      continue;
    }
    std::string keyword = keyword_for(rules.keywords, line);
    if (!keyword.empty()) return Value::string(keyword);
    Value v = parse(line);
    if (v.is_number()) {
      if ((rules.bits & 2) && v.number() == 0) {
        in.env().write("Value must be nonzero.\n");
        continue;
      }
      if ((rules.bits & 4) && v.number() < 0) {
        in.env().write("Value must be positive.\n");
        continue;
      }
    }
    if (!v.is_nil()) return v;
    in.env().write(complaint);
  }
}

Value b_getint(Interp &in, Value *a, int n) {
  std::string prompt = n > 0 ? want_str(a[0]) : std::string();
  return ask_until(in, prompt, "Requires an integer between -32768 and 32767.\n",
                   [](const std::string &line) {
                     char *end = nullptr;
                     errno = 0;
                     long v = std::strtol(line.c_str(), &end, 10);
                     if (errno == 0 && *end == '\0' && v >= -32768 && v <= 32767)
                       return Value::integer(static_cast<std::int32_t>(v));
                     return Value();
                   });
}

Value b_getreal(Interp &in, Value *a, int n) {
  std::string prompt = n > 0 ? want_str(a[0]) : std::string();
  return ask_until(in, prompt, "Requires numeric value.\n", [](const std::string &line) {
    double d = 0;
    std::size_t used = 0;
    if (leading_number(line, &d, &used) && used == line.size()) return Value::real(d);
    return Value();
  });
}

Value b_getkword(Interp &in, Value *a, int n) {
  std::string prompt = n > 0 ? want_str(a[0]) : std::string();
  return ask_until(in, prompt, "Invalid option keyword.\n",
                   [](const std::string &) { return Value(); });
}

Value b_initget(Interp &in, Value *a, int n) {
  Interp::GetRules rules;
  int i = 0;
  if (i < n && a[i].is_int()) rules.bits = a[i++].as_int();
  if (i < n) {
    std::string words = want_str(a[i++]);
    std::size_t at = 0;
    while (at < words.size()) {
      std::size_t end = words.find(' ', at);
      if (end == std::string::npos) end = words.size();
      if (end > at) rules.keywords.push_back(words.substr(at, end - at));
      at = end + 1;
    }
  }
  if (i < n) type_error("stringp", a[i]);
  in.get_rules = std::move(rules);
  return Value();
}

const Subr kBuiltins[] = {
// Lists
#include "standin/lisp/cxr_table.inc"
    {"cons", b_cons, nullptr, 2, 2},
    {"list", b_list, nullptr, 0, -1},
    {"append", b_append, nullptr, 0, -1},
    {"reverse", b_reverse, nullptr, 1, 1},
    {"length", b_length, nullptr, 1, 1},
    {"nth", b_nth, nullptr, 2, 2},
    {"member", b_member, nullptr, 2, 2},
    {"assoc", b_assoc, nullptr, 2, 2},
    {"last", b_last, nullptr, 1, 1},
    {"subst", b_subst, nullptr, 3, 3},
    {"mapcar", b_mapcar, nullptr, 2, -1},
    {"apply", b_apply, nullptr, 2, 2},
    // Numbers
    {"+", b_add, nullptr, 0, -1},
    {"-", b_sub, nullptr, 0, -1},
    {"*", b_mul, nullptr, 0, -1},
    {"/", b_div, nullptr, 0, -1},
    {"rem", b_rem, nullptr, 0, -1},
    {"1+", b_inc, nullptr, 1, 1},
    {"1-", b_dec, nullptr, 1, 1},
    {"abs", b_abs, nullptr, 1, 1},
    {"min", b_min, nullptr, 0, -1},
    {"max", b_max, nullptr, 0, -1},
    {"fix", b_fix, nullptr, 1, 1},
    {"float", b_float, nullptr, 1, 1},
    {"sqrt", b_sqrt, nullptr, 1, 1},
    {"exp", b_exp, nullptr, 1, 1},
    {"log", b_log, nullptr, 1, 1},
    {"sin", b_sin, nullptr, 1, 1},
    {"cos", b_cos, nullptr, 1, 1},
    {"atan", b_atan, nullptr, 1, 2},
    {"expt", b_expt, nullptr, 2, 2},
    {"gcd", b_gcd, nullptr, 2, 2},
    {"logand", b_logand, nullptr, 0, -1},
    {"logior", b_logior, nullptr, 0, -1},
    {"lsh", b_lsh, nullptr, 0, 2},
    {"~", b_not_bits, nullptr, 1, 1},
    {"boole", b_boole, nullptr, 2, -1},
    {"=", b_compare<0>, nullptr, 1, -1},
    {"/=", b_compare<1>, nullptr, 1, -1},
    {"<", b_compare<2>, nullptr, 1, -1},
    {">", b_compare<3>, nullptr, 1, -1},
    {"<=", b_compare<4>, nullptr, 1, -1},
    {">=", b_compare<5>, nullptr, 1, -1},
    {"zerop", b_zerop, nullptr, 1, 1},
    {"minusp", b_minusp, nullptr, 1, 1},
    {"numberp", b_numberp, nullptr, 1, 1},
    {"distance", b_distance, nullptr, 2, 2},
    {"angle", b_angle, nullptr, 2, 2},
    {"polar", b_polar, nullptr, 3, 3},
    {"inters", b_inters, nullptr, 4, 5},
    // Strings
    {"strcat", b_strcat, nullptr, 0, -1},
    {"strlen", b_strlen, nullptr, 0, -1},
    {"substr", b_substr, nullptr, 2, 3},
    {"strcase", b_strcase, nullptr, 1, 2},
    {"ascii", b_ascii, nullptr, 1, 1},
    {"chr", b_chr, nullptr, 1, 1},
    {"atoi", b_atoi, nullptr, 1, 1},
    {"atof", b_atof, nullptr, 1, 1},
    {"itoa", b_itoa, nullptr, 1, 1},
    {"read", b_read, nullptr, 0, 1},
    {"wcmatch", b_wcmatch, nullptr, 2, 2},
    {"snvalid", b_snvalid, nullptr, 1, 2},
    // Predicates
    {"null", b_null, nullptr, 1, 1},
    {"not", b_null, nullptr, 1, 1},
    {"atom", b_atom, nullptr, 1, 1},
    {"listp", b_listp, nullptr, 1, 1},
    {"eq", b_eq, nullptr, 2, 2},
    {"equal", b_equal, nullptr, 2, 3},
    {"boundp", b_boundp, nullptr, 1, 1},
    {"type", b_type, nullptr, 1, 1},
    // Evaluation
    {"eval", b_eval, nullptr, 1, 1},
    {"set", b_set, nullptr, 2, 2},
    {"load", b_load, nullptr, 1, 2},
    {"defun-q-list-ref", b_defun_q_list_ref, nullptr, 1, 1},
    {"defun-q-list-set", b_defun_q_list_set, nullptr, 2, 2},
    {"getenv", b_getenv, nullptr, 1, 1},
    {"setenv", b_setenv, nullptr, 2, 2},
    {"exit", b_exit, nullptr, 0, 0},
    {"quit", b_exit, nullptr, 0, 0},
    {"gc", b_nothing, nullptr, 0, 0},
    {"textscr", b_nothing, nullptr, 0, 0},
    {"graphscr", b_nothing, nullptr, 0, 0},
    {"textpage", b_nothing, nullptr, 0, 0},
    // Output and files
    {"princ", b_princ, nullptr, 0, 2},
    {"prin1", b_prin1, nullptr, 0, 2},
    {"print", b_print, nullptr, 0, 2},
    {"prompt", b_prompt, nullptr, 1, 1},
    {"terpri", b_terpri, nullptr, 0, 0},
    {"open", b_open, nullptr, 2, 2},
    {"close", b_close, nullptr, 1, 1},
    {"read-line", b_read_line, nullptr, 0, 1},
    {"read-char", b_read_char, nullptr, 0, 1},
    {"write-line", b_write_line, nullptr, 1, 2},
    {"write-char", b_write_char, nullptr, 1, 2},
    {"findfile", b_findfile, nullptr, 1, 1},
    {"findtrustedfile", b_findfile, nullptr, 1, 1},
    // Console input
    {"getstring", b_getstring, nullptr, 0, 2},
    {"getint", b_getint, nullptr, 0, 1},
    {"getreal", b_getreal, nullptr, 0, 1},
    {"getkword", b_getkword, nullptr, 0, 1},
    {"initget", b_initget, nullptr, 0, 2},
};

bool equal_at(const Value &a, const Value &b, double fuzz, int depth) {
  if (depth > kMaxStructureDepth) fail("stack overflow");
  const Value *x = &a, *y = &b;
  for (;;) {
    if (x->same(*y)) return true;
    if (x->is_number() && y->is_number()) return std::fabs(x->number() - y->number()) <= fuzz;
    if (x->is_str() && y->is_str()) return same_text(x->text(), y->text());
    if (!x->is_cons() || !y->is_cons()) return false;
    if (!equal_at(x->cons()->car, y->cons()->car, fuzz, depth + 1)) return false;
    x = &x->cons()->cdr;
    y = &y->cons()->cdr;
  }
}

}  // namespace

bool equal(const Value &a, const Value &b, double fuzz) { return equal_at(a, b, fuzz, 0); }

namespace {

std::vector<SubrTable> tables() {
  return {{kBuiltins, sizeof kBuiltins / sizeof kBuiltins[0]},
          vl_builtins(),
          string_builtins(),
          file_builtins(),
          unit_builtins()};
}

}  // namespace

std::vector<std::string> builtin_names() {
  std::vector<std::string> out;
  for (const SubrTable &t : tables()) {
    for (std::size_t i = 0; i < t.count; ++i) out.push_back(t.subrs[i].name);
  }
  return out;
}

void install_builtins(Interp &interp) {
  for (const SubrTable &t : tables()) interp.define_all(t.subrs, t.count);
  interp.symbols().intern("pi")->value = Value::real(3.14159265358979323846);
}

}  // namespace lisp
