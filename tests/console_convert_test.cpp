// Values handed between the console's LISP and the application: what passes unchanged and
// what a result-buffer list cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "standin/console/convert.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"

namespace standin::console {
namespace {

lisp::Value read_one(lisp::SymbolTable *symbols, const std::string &text) {
  lisp::Reader reader(symbols, text);
  lisp::ReadResult r = reader.read();
  EXPECT_EQ(r.status, lisp::ReadStatus::kForm) << text << ": " << r.error;
  return r.form;
}

TEST(ConsoleConvert, ValuesThatAListCanHoldComeBackTheSame) {
  const char *const texts[] = {
      "nil",         "T",      "42",
      "-2147483648", "1.5",    "\"a\\\"b\\000c\"",
      "qvload",      "::D_ID", "(1 \"x\" (2 (T nil)) sym)",
      "(nil)",
  };
  for (const char *text : texts) {
    lisp::SymbolTable symbols;
    lisp::Value form = read_one(&symbols, text);
    Value host = to_host(form);
    lisp::Value back = from_host(&symbols, host);
    EXPECT_EQ(lisp::print(back, true), lisp::print(form, true)) << text;
  }
}

TEST(ConsoleConvert, HostValuesTakeTheKindsTheApplicationSees) {
  lisp::SymbolTable symbols;
  EXPECT_EQ(to_host(read_one(&symbols, "t")), Value::t());
  EXPECT_EQ(to_host(read_one(&symbols, "nil")), Value::nil());
  EXPECT_EQ(to_host(read_one(&symbols, "abc")).text, "ABC");
  EXPECT_EQ(to_host(read_one(&symbols, "(1 . 2)")),
            Value::make_list({Value::make_int(1), Value::make_int(2)}));
  EXPECT_EQ(to_host(lisp::Value::real(0.1)), Value::make_real(0.1));
  // The host's T is the evaluator's T symbol, whatever case it was written in.
  lisp::Value t = from_host(&symbols, Value::make_symbol("t"));
  ASSERT_TRUE(t.is_sym());
  EXPECT_EQ(t.sym(), symbols.intern("T"));
  EXPECT_EQ(from_host(&symbols, Value::t()).sym(), symbols.intern("T"));
}

TEST(ConsoleConvert, WhatAListCannotHoldBecomesNil) {
  lisp::SymbolTable symbols;
  lisp::Value subr = lisp::Value::subr(nullptr);
  EXPECT_EQ(to_host(subr), Value::nil());
  EXPECT_EQ(to_host(lisp::make_list({lisp::Value::integer(1), subr})),
            Value::make_list({Value::make_int(1), Value::nil()}));
  // Nesting beyond the bridge's depth: the innermost lists are nil.
  std::string deep =
      std::string(kMaxBridgeDepth + 1, '(') + "1" + std::string(kMaxBridgeDepth + 1, ')');
  Value host = to_host(read_one(&symbols, deep));
  int depth = 0;
  for (const Value *v = &host; v->kind == Value::Kind::kList; v = &v->items[0]) ++depth;
  EXPECT_EQ(depth, kMaxBridgeDepth);
  Value deep_host = Value::make_int(1);
  for (int i = 0; i <= kMaxBridgeDepth; ++i) deep_host = Value::make_list({deep_host});
  std::string printed = lisp::print(from_host(&symbols, deep_host), true);
  EXPECT_EQ(printed, std::string(kMaxBridgeDepth, '(') + "nil" + std::string(kMaxBridgeDepth, ')'));
}

}  // namespace
}  // namespace standin::console
