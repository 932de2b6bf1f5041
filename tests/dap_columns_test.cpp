// The column a stack frame shows: where on its line the call it makes is, or the line's
// first call for the innermost frame.
#include <gtest/gtest.h>

#include <string>

#include "dap/columns.h"

namespace {

TEST(DapColumns, TheCallOnTheLine) {
  struct Case {
    std::string line, callee;
    int column;
  } cases[] = {
      {"    (show-tally (tally sizes))", "TALLY", 17},  // the callee, in any case
      {"    (show-tally (tally sizes))", "show-tally", 5},
      {"    (show-tally (tally sizes))", "", 5},        // innermost: the first call
      {"  (tally-of (tally x))", "tally", 13},          // a whole name before a prefix
      {"  (tally-of x)", "tally", 3},                   // else the prefix
      {"  (setq r (total l))", "missing", 3},           // not there: the first call
      {"  (princ \"(total\") (total l)", "total", 20},  // not in a string
      {"  (f x) ; (total l)", "total", 3},              // nor in a comment
      {"  (princ \"a \\\" (total\") (g)", "total", 3},  // an escaped quote stays in it
      {"  '(1 2) (1+ n)", "", 10},                      // a quoted list is no call; 1+ is
      {"  ((lambda (x) x) 1)", "", 4},                  // "(" followed by a name
      {"  (\t( 1 2)", "", 1},                           // none: 1
      {"", "f", 1},
      {"      sizes)", "", 1},
      {"  (setq s \"L\xc3\xa4nge\") (g s)", "g", 20},      // UTF-16 code units
      {"  (setq s \"\xf0\x9f\x98\x80\") (g s)", "g", 17},  // a surrogate pair counts 2
  };
  for (const Case &k : cases)
    EXPECT_EQ(qv::dap::call_column(k.line, k.callee), k.column) << k.line << " / " << k.callee;
}

}  // namespace
