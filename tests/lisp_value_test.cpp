// LISP values: sharing, freeing what nobody holds, and interned symbols.
#include <gtest/gtest.h>

#include <string>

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

// Texts of every length up to past the word-sized compares, equal, and differing at the
// first, a middle and the last byte.
TEST(LispValue, SameTextComparesEveryByteOfEveryLength) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<char>('a' + i % 26));
    EXPECT_TRUE(same_text(a, std::string(a))) << n;
    EXPECT_FALSE(same_text(a, a + "x")) << n;
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      if (n == 0) break;
      std::string b = a;
      b[at] = '#';
      EXPECT_FALSE(same_text(a, b)) << n << " at " << at;
    }
  }
}

}  // namespace
}  // namespace lisp
