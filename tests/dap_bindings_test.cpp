// The names the debug adapter lists with a frame's variables: those bound by the loops and
// lambdas whose text spans the line the frame is at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap/bindings.h"

namespace {

using Names = std::vector<std::string>;

TEST(DapBindings, LoopsAndLambdasAroundALine) {
  const std::string program =
      "(defun f (l / s)\n"                           // 1
      "  (foreach x l\n"                             // 2
      "    (setq s (cons x s))\n"                    // 3
      "    (vlax-for Item x (g item)))\n"            // 4
      "  (mapcar '(lambda (a b / tmp) (+ a b))\n"    // 5
      "          l l)\n"                             // 6
      "  (FOREACH y l (princ y)) (foreach z l z)\n"  // 7
      "  s)\n";                                      // 8
  struct Case {
    int line;
    Names names;
  } cases[] = {
      {1, {}},         {2, {"x"}}, {3, {"x"}}, {4, {"x", "Item"}}, {5, {"a", "b", "tmp"}},
      {6, {}},  // the lambda closed on line 5
      {7, {"y", "z"}}, {8, {}},    {9, {}},
  };
  for (const Case &k : cases) EXPECT_EQ(qv::dap::bound_around(program, k.line), k.names) << k.line;
}

// What looks like a loop in a string or a comment is none, and line breaks in them count.
TEST(DapBindings, StringsAndCommentsAreNoCode) {
  const std::string program =
      "(defun f (l)\n"                      // 1
      "  (princ \"(foreach s l\n"           // 2
      "  \\\" \")\n"                        // 3
      "  ;| (foreach c l\n"                 // 4
      "  |; (foreach v l ; (foreach w l\n"  // 5
      "    (print v)))\n";                  // 6
  EXPECT_EQ(qv::dap::bound_around(program, 3), Names{});
  EXPECT_EQ(qv::dap::bound_around(program, 4), Names{});
  EXPECT_EQ(qv::dap::bound_around(program, 6), Names{"v"});
}

// Text that does not balance: a form left open spans to the end; a stray ) is skipped.
TEST(DapBindings, UnbalancedText) {
  EXPECT_EQ(qv::dap::bound_around("(foreach x l\n(print x)\n", 2), Names{"x"});
  EXPECT_EQ(qv::dap::bound_around("))(foreach x l\n(print x))", 2), Names{"x"});
  EXPECT_EQ(qv::dap::bound_around("(foreach", 1), Names{});
  EXPECT_EQ(qv::dap::bound_around("(lambda (", 1), Names{});
  EXPECT_EQ(qv::dap::bound_around("", 1), Names{});
}

}  // namespace
