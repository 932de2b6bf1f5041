// Values handed between the console's LISP and the application (see convert.h).
#include "standin/console/convert.h"

#include <utility>
#include <vector>

namespace standin::console {
namespace {

Value to_host_at(const lisp::Value &v, int depth) {
  switch (v.tag()) {
    case lisp::Tag::kInt:
      return Value::make_int(v.as_int());
    case lisp::Tag::kReal:
      return Value::make_real(v.as_real());
    case lisp::Tag::kStr:
      return Value::make_string(v.text());
    case lisp::Tag::kSym:
      return v.sym()->name == "T" ? Value::t() : Value::make_symbol(v.sym()->name);
    case lisp::Tag::kCons: {
      if (depth >= kMaxBridgeDepth) return Value::nil();
      std::vector<Value> items;
      const lisp::Value *p = &v;
      for (; p->is_cons(); p = &p->cons()->cdr)
        items.push_back(to_host_at(p->cons()->car, depth + 1));
      if (!p->is_nil()) items.push_back(to_host_at(*p, depth + 1));
      return Value::make_list(std::move(items));
    }
    default:
      return Value::nil();
  }
}

lisp::Value from_host_at(lisp::SymbolTable *symbols, const Value &v, int depth) {
  switch (v.kind) {
    case Value::Kind::kNil:
      return lisp::Value();
    case Value::Kind::kT:
      return lisp::Value::symbol(symbols->intern("T"));
    case Value::Kind::kInt:
      return lisp::Value::integer(v.integer);
    case Value::Kind::kReal:
      return lisp::Value::real(v.real);
    case Value::Kind::kString:
      return lisp::Value::string(v.text);
    case Value::Kind::kSymbol:
      return lisp::Value::symbol(symbols->intern(v.text));
    case Value::Kind::kList: {
      if (depth >= kMaxBridgeDepth) return lisp::Value();
      std::vector<lisp::Value> items;
      for (const Value &item : v.items) items.push_back(from_host_at(symbols, item, depth + 1));
      return lisp::make_list(std::move(items));
    }
  }
  return lisp::Value();
}

}  // namespace

Value to_host(const lisp::Value &value) { return to_host_at(value, 0); }

lisp::Value from_host(lisp::SymbolTable *symbols, const Value &value) {
  return from_host_at(symbols, value, 0);
}

}  // namespace standin::console
