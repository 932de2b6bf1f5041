// LISP values: sharing, freeing what nobody holds, and interned symbols.
#include <gtest/gtest.h>

#include "standin/lisp/printer.h"
#include "standin/lisp/stack.h"
#include "standin/lisp/value.h"

namespace lisp {
namespace {

TEST(LispValue, SymbolsAreInternedCaseFolded) {
  SymbolTable table;
  Symbol *a = table.intern("Current_Filename");
  EXPECT_EQ(table.intern("CURRENT_FILENAME"), a);
  EXPECT_EQ(table.find("current_filename"), a);
  EXPECT_EQ(a->name, "CURRENT_FILENAME");
  EXPECT_EQ(table.find("other"), nullptr);
}

TEST(LispValue, ListsShareTheirCellsAndCountReferences) {
  Value tail = make_list({Value::integer(2), Value::string("x")});
  Value a = Value::cons(Value::integer(1), tail);
  Value b = Value::cons(Value::integer(0), tail);
  EXPECT_TRUE(a.cons()->cdr.same(b.cons()->cdr));
  EXPECT_EQ(tail.cons()->refs, 3u);
  a = Value();
  EXPECT_EQ(tail.cons()->refs, 2u);
  EXPECT_EQ(print(b, true), "(0 2 \"x\")");
  EXPECT_EQ(list_items(b).size(), 3u);
}

TEST(LispValue, EqIsIdentityForObjectsAndValueForImmediates) {
  EXPECT_TRUE(Value::integer(3).same(Value::integer(3)));
  EXPECT_FALSE(Value::integer(3).same(Value::real(3)));
  EXPECT_FALSE(Value::string("a").same(Value::string("a")));
  Value s = Value::string("a");
  Value t = s;
  EXPECT_TRUE(s.same(t));
}

TEST(LispValue, LongAndDeepStructuresAreFreedWithoutRecursion) {
  // A million cells in a row, and a million nested in the car: freeing either must not
  // need a million stack frames (this runs on the test's ordinary stack).
  Value row;
  for (int i = 0; i < 1000000; ++i) row = Value::cons(Value::integer(i), row);
  Value deep;
  for (int i = 0; i < 1000000; ++i) deep = Value::cons(deep, Value());
  row = Value();
  deep = Value();
  SUCCEED();
}

}  // namespace
}  // namespace lisp
