// Values as the command line shows them (see printer.h).
#include "standin/lisp/printer.h"

#include <cmath>
#include <cstdio>

namespace lisp {
namespace {

// Nesting printed before the rest of a sublist is shown as "...": a hostile structure can be
// deeper than any stack.
constexpr int kMaxPrintDepth = 10000;

void print_to(const Value &value, bool escape, int depth, std::string *out) {
  switch (value.tag()) {
    case Tag::kNil:
      *out += "nil";
      return;
    case Tag::kInt:
      *out += std::to_string(value.as_int());
      return;
    case Tag::kReal:
      *out += real_text(value.as_real());
      return;
    case Tag::kSym:
      *out += value.sym()->name;
      return;
    case Tag::kStr:
      *out += escape ? quote(value.text()) : value.text();
      return;
    case Tag::kSubr:
      *out += "#<SUBR " + upper(value.subr()->name) + ">";
      return;
    case Tag::kUsubr: {
      Symbol *name = value.usubr()->name;
      *out += "#<USUBR " + (name != nullptr ? name->name : std::string("-lambda-")) + ">";
      return;
    }
    case Tag::kExt:
      *out += "#<EXRXSUBR " + value.ext()->name->name + ">";
      return;
    case Tag::kFile:
      *out += "#<FILE " + quote(value.file()->name) + ">";
      return;
    case Tag::kCaught:
      *out += "#<%catch-all-apply-error%>";
      return;
    case Tag::kCons:
      break;
  }
  if (depth >= kMaxPrintDepth) {
    *out += "(...)";
    return;
  }
  *out += '(';
  const Value *p = &value;
  bool first = true;
  for (; p->is_cons(); p = &p->cons()->cdr) {
    if (!first) *out += ' ';
    first = false;
    print_to(p->cons()->car, escape, depth + 1, out);
  }
  if (!p->is_nil()) {
    *out += " . ";
    print_to(*p, escape, depth + 1, out);
  }
  *out += ')';
}

}  // namespace

std::string print(const Value &value, bool escape) {
  std::string out;
  print_to(value, escape, 0, &out);
  return out;
}

std::string quote(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\x1b':
        out += "\\e";
        break;
      default: {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", u);
          out += buf;
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

std::string real_text(double d) {
  if (std::isnan(d)) return "-1.#IND";
  if (std::isinf(d)) return d < 0 ? "-1.#INF" : "1.#INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", d);
  std::string s = buf;
  // The exponent, if any, with three digits at least, as the host's C runtime prints it.
  std::string mantissa = s, exponent;
  std::size_t e = s.find('e');
  if (e != std::string::npos) {
    mantissa = s.substr(0, e);
    std::string digits = s.substr(e + 2);
    while (digits.size() < 3) digits.insert(0, "0");
    exponent = std::string("e") + s[e + 1] + digits;
  }
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  return mantissa + exponent;
}

}  // namespace lisp
