// Numbers and angles as the drawing's unit formats write them, and back (see builtins.h).
// The console has no drawing, so the settings these follow when an argument is left out are
// the host's defaults: LUNITS 2, LUPREC 4, AUNITS 0, AUPREC 0, with UNITMODE 0 and DIMZIN 0
// (zero feet and inches are shown). Contracts:
//
//   (rtos X [MODE [PRECISION]])  MODE 1 scientific "1.7500E+01", 2 decimal "17.50",
//                                3 engineering (feet and decimal inches) "1'-5.50\"",
//                                4 architectural (feet and inches with a fraction of
//                                1/2^PRECISION) "1'-5 1/2\"", 5 fractional "17 1/2".
//   (distof S [MODE])            the number S shows in MODE, nil when it does not read:
//                                1 and 2 a decimal number; 3, 4 and 5 feet and inches in
//                                any of their forms ("1'-5.50\"", "1'-5 1/2\"", "1'5-1/2\"",
//                                "17 1/2", "5\""), so it reads back what rtos writes.
//   (angtos A [MODE [PRECISION]])  A (radians, brought to 0..2pi) as MODE 0 degrees "45.0000",
//                                1 degrees/minutes/seconds "45d30'15\"" (PRECISION 0
//                                degrees, 1-2 minutes, 3-4 seconds, more: decimals of
//                                seconds), 2 grads "50.0000g", 3 radians "0.7854r",
//                                4 surveyor's bearing "N 45d E" ("N", "E" ... on an axis).
//   (angtof S [MODE])            radians (0..2pi) of an angle written in MODE, nil when it
//                                does not read; it reads back what angtos writes.
//   (cvunit X FROM TO)           X (a number or a list of numbers) converted between units
//                                of the same kind, as reals; nil for an unknown unit or
//                                units of different kinds. Without the host's unit file,
//                                the units known are the usual ones of length (mm cm m km
//                                inch foot yard mile furlong ...), area (acre hectare, and
//                                "sq " or "square " before a length), volume (liter gallon,
//                                "cu " or "cubic " before a length), mass (gram kilogram
//                                pound ounce ton tonne), time (second minute hour day
//                                week), angle (radian degree grad circle) and temperature
//                                (celsius fahrenheit kelvin rankine), singular or plural.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "standin/lisp/builtins.h"

namespace lisp {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string fixed(double d, int prec) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", prec, d);
  std::string s = buf;
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::int32_t int_arg(Value *a, int n, int index, std::int32_t fallback) {
  return n > index && !a[index].is_nil() ? want_int(a[index]) : fallback;
}

// Inches as a whole number and a reduced fraction of 1/2^prec; *whole, *num, *den.
void split_fraction(double v, int prec, long long *whole, long long *num, long long *den) {
  long long d = 1LL << prec;
  long long units = std::llround(v * static_cast<double>(d));
  *whole = units / d;
  long long n = units % d;
  while (n != 0 && n % 2 == 0 && d > 1) n /= 2, d /= 2;
  *num = n;
  *den = d;
}

std::string fraction_text(long long whole, long long num, long long den, bool zero_whole) {
  std::string frac = std::to_string(num) + "/" + std::to_string(den);
  if (num == 0) return std::to_string(whole);
  if (whole == 0 && !zero_whole) return frac;
  return std::to_string(whole) + " " + frac;
}

std::string rtos_text(double d, int mode, int prec) {
  if (mode == 1) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*E", prec, d);
    // The exponent with two digits at least, the same on every platform.
    std::string s = buf;
    std::size_t e = s.find('E');
    if (e != std::string::npos) {
      std::string digits = s.substr(e + 2);
      while (digits.size() > 2 && digits[0] == '0') digits.erase(0, 1);
      s = s.substr(0, e + 2) + digits;
    }
    return s;
  }
  if (mode < 3 || mode > 5 || !std::isfinite(d)) return fixed(d, prec);
  double v = std::fabs(d);
  std::string text;
  if (mode == 3) {
    double feet = std::floor(v / 12);
    std::string inches = fixed(v - feet * 12, prec);
    if (std::atof(inches.c_str()) >= 12) feet += 1, inches = fixed(0, prec);
    text = fixed(feet, 0) + "'-" + inches + "\"";
  } else {
    int p = prec > 8 ? 8 : prec;
    long long whole = 0, num = 0, den = 1;
    split_fraction(v, p, &whole, &num, &den);
    if (mode == 4) {
      long long feet = whole / 12;
      text = std::to_string(feet) + "'-" + fraction_text(whole % 12, num, den, true) + "\"";
    } else {
      text = fraction_text(whole, num, den, false);
    }
  }
  bool zero = text.find_first_of("123456789") == std::string::npos;
  return d < 0 && !zero ? "-" + text : text;
}

Value b_rtos(Interp &in, Value *a, int n) {
  in.need_room();
  double d = want_num(a[0]);
  std::int32_t mode = int_arg(a, n, 1, 2);
  std::int32_t prec = int_arg(a, n, 2, 4);
  if (prec < 0) prec = 0;
  if (prec > 15) prec = 15;
  return Value::string(rtos_text(d, mode, static_cast<int>(prec)));
}

// --- Reading numbers back ---------------------------------------------------------------

struct Scan {
  const std::string &s;
  std::size_t i = 0;
  bool more() const { return i < s.size(); }
  char peek() const { return i < s.size() ? s[i] : '\0'; }
  void blanks() {
    while (more() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool digit() const { return more() && s[i] >= '0' && s[i] <= '9'; }
  // Digits with an optional decimal part; *integral: no point was read.
  bool number(double *out, bool *integral) {
    std::size_t start = i;
    bool any = false;
    while (digit()) ++i, any = true;
    *integral = true;
    if (peek() == '.') {
      ++i;
      *integral = false;
      while (digit()) ++i, any = true;
    }
    if (!any) {
      i = start;
      return false;
    }
    *out = std::strtod(s.substr(start, i - start).c_str(), nullptr);
    return true;
  }
  // "N/D" at the position.
  bool fraction(double *out) {
    std::size_t start = i;
    double num = 0, den = 0;
    bool integral = true;
    if (number(&num, &integral) && integral && peek() == '/') {
      ++i;
      bool den_integral = true;
      if (number(&den, &den_integral) && den_integral && den != 0) {
        *out = num / den;
        return true;
      }
    }
    i = start;
    return false;
  }
  // An amount of inches or feet: "5", "5.5", "1/2", "5 1/2", "5-1/2".
  bool amount(double *out) {
    if (fraction(out)) return true;
    bool integral = true;
    if (!number(out, &integral)) return false;
    if (integral && (peek() == ' ' || peek() == '-')) {
      std::size_t save = i;
      ++i;
      blanks();
      double f = 0;
      if (fraction(&f)) {
        *out += f;
        return true;
      }
      i = save;
    }
    return true;
  }
};

bool feet_inches(const std::string &text, double *out) {
  Scan s{text};
  s.blanks();
  double sign = 1;
  if (s.peek() == '-' || s.peek() == '+') sign = s.s[s.i++] == '-' ? -1 : 1;
  double total = 0, v = 0;
  bool any = false;
  std::size_t start = s.i;
  if (s.amount(&v) && s.peek() == '\'') {
    ++s.i;
    total = v * 12;
    any = true;
    s.blanks();
    if (s.peek() == '-') ++s.i;
    s.blanks();
  } else {
    s.i = start;
  }
  if (s.more() && s.peek() != '"') {
    if (!s.amount(&v)) return false;
    total += v;
    any = true;
    s.blanks();
    if (s.peek() == '"') ++s.i;
  }
  s.blanks();
  if (!any || s.more()) return false;
  *out = sign * total;
  return true;
}

Value b_distof(Interp &, Value *a, int n) {
  const std::string &s = want_str(a[0]);
  std::int32_t mode = int_arg(a, n, 1, 2);
  double d = 0;
  if (mode >= 3 && mode <= 5) return feet_inches(s, &d) ? Value::real(d) : Value();
  std::size_t used = 0;
  if (!leading_number(s, &d, &used)) return Value();
  while (used < s.size() && (s[used] == ' ' || s[used] == '\t')) ++used;
  return used == s.size() ? Value::real(d) : Value();
}

// --- Angles -----------------------------------------------------------------------------

// Degrees, minutes and seconds of deg (>= 0) at a precision.
std::string dms(double deg, int prec) {
  if (prec <= 0) return fixed(std::round(deg), 0) + "d";
  if (prec <= 2) {
    double minutes = std::round(deg * 60);
    double d = std::floor(minutes / 60);
    return fixed(d, 0) + "d" + fixed(minutes - d * 60, 0) + "'";
  }
  int decimals = prec <= 4 ? 0 : prec - 4;
  double scale = std::pow(10.0, decimals);
  double seconds = std::round(deg * 3600 * scale) / scale;
  double d = std::floor(seconds / 3600 + 1e-12);
  double rest = seconds - d * 3600;
  double m = std::floor(rest / 60 + 1e-12);
  return fixed(d, 0) + "d" + fixed(m, 0) + "'" + fixed(rest - m * 60, decimals) + "\"";
}

// The degrees that text of an angle part in dms (or decimal) shows, false when none.
bool read_dms(Scan *s, double *deg) {
  double d = 0, v = 0;
  bool integral = true;
  if (!s->number(&d, &integral)) return false;
  if (s->peek() != 'd' && s->peek() != 'D') {
    *deg = d;
    return true;
  }
  ++s->i;
  if (s->number(&v, &integral)) {
    if (s->peek() != '\'') return false;
    ++s->i;
    d += v / 60;
    if (s->number(&v, &integral)) {
      if (s->peek() != '"') return false;
      ++s->i;
      d += v / 3600;
    }
  }
  *deg = d;
  return true;
}

double to_circle(double r) {
  r = std::fmod(r, 2 * kPi);
  if (r < 0) r += 2 * kPi;
  return r;
}

Value b_angtos(Interp &in, Value *a, int n) {
  in.need_room();
  double r = to_circle(want_num(a[0]));
  std::int32_t mode = int_arg(a, n, 1, 0);
  std::int32_t prec = int_arg(a, n, 2, 0);
  if (prec < 0) prec = 0;
  if (prec > 8) prec = 8;
  int p = static_cast<int>(prec);
  double deg = r * 180 / kPi;
  switch (mode) {
    case 0: {
      std::string s = fixed(deg, p);
      return Value::string(std::atof(s.c_str()) >= 360 ? fixed(0, p) : s);
    }
    case 1: {
      std::string s = dms(deg, p);
      return Value::string(s.compare(0, 4, "360d") == 0 ? dms(0, p) : s);
    }
    case 2:
      return Value::string(fixed(deg * 400 / 360, p) + "g");
    case 3:
      return Value::string(fixed(r, p) + "r");
    case 4: {
      // The bearing: from north or south, toward east or west.
      const char *ns = deg <= 180 ? "N" : "S";
      double from_axis = deg <= 90    ? 90 - deg
                         : deg <= 180 ? deg - 90
                         : deg <= 270 ? 270 - deg
                                      : deg - 270;
      const char *ew = (deg <= 90 || deg > 270) ? "E" : "W";
      std::string part = dms(from_axis, p);
      double shown = 0;
      Scan s{part};
      read_dms(&s, &shown);
      if (shown == 0) return Value::string(ns);
      if (shown >= 90) return Value::string(ew);
      return Value::string(std::string(ns) + " " + part + " " + ew);
    }
    default:
      return Value();
  }
}

Value b_angtof(Interp &, Value *a, int n) {
  const std::string &text = want_str(a[0]);
  std::int32_t mode = int_arg(a, n, 1, 0);
  Scan s{text};
  s.blanks();
  double sign = 1;
  if (mode != 4 && (s.peek() == '-' || s.peek() == '+')) sign = s.s[s.i++] == '-' ? -1 : 1;
  double r = 0, v = 0;
  bool integral = true;
  switch (mode) {
    case 0:
    case 2:
    case 3:
      if (!s.number(&v, &integral)) return Value();
      if (mode == 2 && (s.peek() == 'g' || s.peek() == 'G')) ++s.i;
      if (mode == 3 && (s.peek() == 'r' || s.peek() == 'R')) ++s.i;
      r = mode == 0 ? v * kPi / 180 : mode == 2 ? v * kPi / 200 : v;
      break;
    case 1:
      if (!read_dms(&s, &v)) return Value();
      r = v * kPi / 180;
      break;
    case 4: {
      auto letter = [&]() {
        char c = s.peek();
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return c;
      };
      char first = letter();
      if (first != 'N' && first != 'S' && first != 'E' && first != 'W') return Value();
      ++s.i;
      s.blanks();
      if (!s.more()) {
        double axis = first == 'E' ? 0 : first == 'N' ? 90 : first == 'W' ? 180 : 270;
        r = axis * kPi / 180;
        break;
      }
      if (first == 'E' || first == 'W' || !read_dms(&s, &v)) return Value();
      s.blanks();
      char second = letter();
      if (second != 'E' && second != 'W') return Value();
      ++s.i;
      double deg =
          first == 'N' ? (second == 'E' ? 90 - v : 90 + v) : (second == 'W' ? 270 - v : 270 + v);
      r = deg * kPi / 180;
      break;
    }
    default:
      return Value();
  }
  s.blanks();
  if (s.more()) return Value();
  return Value::real(to_circle(sign * r));
}

// --- Units of measurement ---------------------------------------------------------------

// A unit: its kind (L length, M mass, T time, A angle, K temperature; L2, L3 area, volume),
// and its value in the kind's base unit (metre, kilogram, second, radian, kelvin), plus an
// offset for temperatures: base = (x + offset) * factor.
struct Unit {
  std::string kind;
  double factor = 1;
  double offset = 0;
};

bool find_unit(std::string name, Unit *out) {
  struct Entry {
    const char *names;  // separated by '|'
    const char *kind;
    double factor;
    double offset;
  };
  static const Entry kUnitTable[] = {
      {"m|meter|metre", "L", 1, 0},
      {"mm|millimeter|millimetre", "L", 0.001, 0},
      {"cm|centimeter|centimetre", "L", 0.01, 0},
      {"dm|decimeter|decimetre", "L", 0.1, 0},
      {"km|kilometer|kilometre", "L", 1000, 0},
      {"micron|micrometer|micrometre", "L", 1e-6, 0},
      {"in|inch|inches", "L", 0.0254, 0},
      {"ft|foot|feet", "L", 0.3048, 0},
      {"yd|yard", "L", 0.9144, 0},
      {"mi|mile", "L", 1609.344, 0},
      {"furlong", "L", 201.168, 0},
      {"nautical mile", "L", 1852, 0},
      {"acre", "L2", 4046.8564224, 0},
      {"hectare", "L2", 10000, 0},
      {"l|liter|litre", "L3", 0.001, 0},
      {"gallon", "L3", 0.003785411784, 0},
      {"g|gram", "M", 0.001, 0},
      {"kg|kilogram", "M", 1, 0},
      {"lb|pound", "M", 0.45359237, 0},
      {"oz|ounce", "M", 0.028349523125, 0},
      {"ton", "M", 907.18474, 0},
      {"tonne", "M", 1000, 0},
      {"s|sec|second", "T", 1, 0},
      {"min|minute", "T", 60, 0},
      {"hr|hour", "T", 3600, 0},
      {"day", "T", 86400, 0},
      {"week", "T", 604800, 0},
      {"rad|radian", "A", 1, 0},
      {"deg|degree", "A", kPi / 180, 0},
      {"grad|gradian", "A", kPi / 200, 0},
      {"circle|revolution", "A", 2 * kPi, 0},
      {"celsius|centigrade", "K", 1, 273.15},
      {"fahrenheit", "K", 5.0 / 9, 459.67},
      {"kelvin", "K", 1, 0},
      {"rankine", "K", 5.0 / 9, 0},
  };
  for (char &c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  name = name.substr(b, e - b + 1);
  // "sq X" and "cu X": a length squared or cubed.
  for (const char *prefix : {"sq ", "square ", "cu ", "cubic "}) {
    std::string p = prefix;
    if (name.compare(0, p.size(), p) != 0) continue;
    Unit length;
    if (!find_unit(name.substr(p.size()), &length) || length.kind != "L") return false;
    bool square = p[0] == 's';
    out->kind = square ? "L2" : "L3";
    out->factor =
        square ? length.factor * length.factor : length.factor * length.factor * length.factor;
    return true;
  }
  for (int plural = 0; plural < 2; ++plural) {
    std::string n = name;
    if (plural == 1) {
      if (n.size() < 2 || n.back() != 's') return false;
      n.pop_back();
    }
    for (const Entry &entry : kUnitTable) {
      std::string names = std::string("|") + entry.names + "|";
      if (names.find("|" + n + "|") == std::string::npos) continue;
      *out = Unit{entry.kind, entry.factor, entry.offset};
      return true;
    }
  }
  return false;
}

Value b_cvunit(Interp &in, Value *a, int) {
  Unit from, to;
  bool known_from = find_unit(want_str(a[1]), &from);
  bool known_to = find_unit(want_str(a[2]), &to);
  if (!known_from || !known_to || from.kind != to.kind) return Value();
  auto convert = [&](double x) { return (x + from.offset) * from.factor / to.factor - to.offset; };
  if (a[0].is_number()) return Value::real(convert(a[0].number()));
  want_list(a[0]);
  in.need_room();
  std::vector<Value> out;
  for (const Value *p = &a[0]; p->is_cons(); p = &p->cons()->cdr)
    out.push_back(Value::real(convert(want_num(p->cons()->car))));
  return make_list(std::move(out));
}

const Subr kUnits[] = {
    {"rtos", b_rtos, nullptr, 1, 3},     {"distof", b_distof, nullptr, 1, 2},
    {"angtos", b_angtos, nullptr, 1, 3}, {"angtof", b_angtof, nullptr, 1, 2},
    {"cvunit", b_cvunit, nullptr, 3, 3},
};

}  // namespace

SubrTable unit_builtins() { return {kUnits, sizeof kUnits / sizeof kUnits[0]}; }

}  // namespace lisp
