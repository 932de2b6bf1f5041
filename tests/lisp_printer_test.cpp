// Values as the command line shows them, in prin1 and princ form.
#include <gtest/gtest.h>

#include "standin/lisp/eval.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/stack.h"

namespace lisp {
namespace {

TEST(LispPrinter, RealsShowSixDigitsAThreeDigitExponentAndReadBackAsReals) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1.0 / 3, "0.333333"},
      {3.14159265, "3.14159"},
      {123456789.0, "1.23457e+008"},
      {2147483648.0, "2.14748e+009"},
      {1e20, "1.0e+020"},
      {1e-7, "1.0e-007"},
      {4.1e-6, "4.1e-006"},
      {2e100, "2.0e+100"},
      {0.0, "0.0"},
  };
  for (const Case &c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.value;
}

TEST(LispPrinter, Prin1QuotesStringsAndPrincDoesNot) {
  Value s = Value::string("a\"b\\c\nd\te\x1b\x01");
  EXPECT_EQ(print(s, true), "\"a\\\"b\\\\c\\nd\\te\\e\\001\"");
  EXPECT_EQ(print(s, false), "a\"b\\c\nd\te\x1b\x01");
  Value list = make_list({s, Value::integer(-3)});
  EXPECT_EQ(print(list, false), "(a\"b\\c\nd\te\x1b\x01 -3)");
}

TEST(LispPrinter, ListsDottedPairsSymbolsAndFunctions) {
  Interp in;
  SymbolTable &t = in.symbols();
  EXPECT_EQ(print(Value(), true), "nil");
  EXPECT_EQ(print(Value::symbol(in.sym_t), true), "T");
  EXPECT_EQ(print(Value::symbol(t.intern("abc")), true), "ABC");
  EXPECT_EQ(print(Value::cons(Value::integer(1), Value::integer(2)), true), "(1 . 2)");
  EXPECT_EQ(
      print(Value::cons(Value::integer(1), Value::cons(Value::integer(2), Value::real(3))), true),
      "(1 2 . 3.0)");
  EXPECT_EQ(print(t.intern("princ")->value, true), "#<SUBR PRINC>");
  EXPECT_EQ(print(in.make_function(t.intern("f"), Value(), Value()), true), "#<USUBR F>");
  EXPECT_EQ(print(in.make_function(nullptr, Value(), Value()), true), "#<USUBR -lambda->");
}

TEST(LispPrinter, NestingDeeperThanAnyStackIsCutShort) {
  Value deep = Value::integer(1);
  for (int i = 0; i < 200000; ++i) deep = Value::cons(deep, Value());
  std::string text;
  run_on_big_stack([&] { text = print(deep, true); });
  EXPECT_NE(text.find("(...)"), std::string::npos);
  EXPECT_LT(text.size(), 30000u);
}

}  // namespace
}  // namespace lisp
