// rtos, distof, angtos, angtof: the documented formats, and reading back what is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lisp_fixture.h"

namespace {

using lisp_test::run;

using lisp_test::Case;
using lisp_test::check;

TEST(LispUnits, RtosWritesEachMode) {
  check({
      {"(rtos 17.5 1 4)", "\"1.7500E+01\""},
      {"(rtos 17.5 2 2)", "\"17.50\""},
      {"(rtos 17.5 3 2)", "\"1'-5.50\\\"\""},
      {"(rtos 17.5 4 2)", "\"1'-5 1/2\\\"\""},
      {"(rtos 17.5 5 2)", "\"17 1/2\""},
      {"(rtos 3.14159)", "\"3.1416\""},
      {"(rtos -0.00001 2 2)", "\"0.00\""},
      // Carries: inches that round up to a foot, a fraction that rounds to a whole.
      {"(rtos 23.999 3 2)", "\"2'-0.00\\\"\""},
      {"(rtos 11.99 4 2)", "\"1'-0\\\"\""},
      {"(rtos 0.5 4 2)", "\"0'-0 1/2\\\"\""},
      {"(rtos 0.75 5 3)", "\"3/4\""},
      {"(rtos 0.375 5 3)", "\"3/8\""},
      {"(rtos -30 4 0)", "\"-2'-6\\\"\""},
      {"(rtos 0 4 2)", "\"0'-0\\\"\""},
      {"(rtos 12 3 0)", "\"1'-0\\\"\""},
      {"(rtos 1 \"2\")", "; error: bad argument type: fixnump: \"2\""},
  });
}

TEST(LispUnits, DistofReadsWhatRtosWrites) {
  check({
      {"(distof \"1.25\")", "1.25"},
      {"(distof \"abc\")", "nil"},
      {"(distof \"1'-5.50\\\"\" 3)", "17.5"},
      {"(distof \"1'-5 1/2\\\"\" 4)", "17.5"},
      {"(distof \"1'5-1/2\\\"\" 4)", "17.5"},
      {"(distof \"17 1/2\" 5)", "17.5"},
      {"(distof \"3/4\" 5)", "0.75"},
      {"(distof \"2'\" 4)", "24.0"},
      {"(distof \"-2'-6\\\"\" 4)", "-30.0"},
      {"(distof \"5\\\"\" 3)", "5.0"},
      {"(distof \"1'-x\" 4)", "nil"},
      {"(distof \"1/0\" 5)", "nil"},
  });
  // Every mode reads back what rtos writes, for awkward values too.
  EXPECT_EQ(run("(setq ok T)"
                "(foreach x '(0.0 0.5 17.5 -30.25 1234.375 11.875)"
                "  (foreach m '(1 2 3 4 5)"
                "    (if (not (equal (distof (rtos x m 8) m) x 0.0001))"
                "      (setq ok (list x m (rtos x m 8))))))"
                "ok"),
            "T\nnil\nT\n");
}

TEST(LispUnits, AngtosWritesEachMode) {
  check({
      {"(angtos 0.785398 0 4)", "\"45.0000\""},
      {"(angtos -0.785398 0 4)", "\"315.0000\""},
      {"(angtos -0.785398 4)", "\"S 45d E\""},
      {"(angtos 0.785398)", "\"45\""},
      {"(angtos 1.5708 1 6)", "\"90d0'0.76\\\"\""},
      {"(angtos (/ pi 4) 1 4)", "\"45d0'0\\\"\""},
      {"(angtos 0.5 1 2)", "\"28d39'\""},
      {"(angtos (/ pi 4) 2 2)", "\"50.00g\""},
      {"(angtos 1 3 4)", "\"1.0000r\""},
      {"(angtos (/ pi 2) 4)", "\"N\""},
      {"(angtos 0 4)", "\"E\""},
      {"(angtos pi 4)", "\"W\""},
      {"(angtos (* 0.75 pi) 4 2)", "\"N 45d0' W\""},
      {"(angtos (* 2 pi) 0 2)", "\"0.00\""},
      {"(angtos 'a)", "; error: bad argument type: numberp: A"},
  });
}

TEST(LispUnits, AngtofReadsWhatAngtosWrites) {
  check({
      {"(angtof \"45.0000\")", "0.785398"},
      {"(angtof \"45.0000\" 3)", "1.0177"},
      {"(angtof \"90d0'0.76\\\"\" 1)", "1.5708"},
      {"(angtof \"45d30'\" 1)", "0.794125"},
      {"(angtof \"50g\" 2)", "0.785398"},
      {"(angtof \"S 45d E\" 4)", "5.49779"},
      {"(angtof \"n45dw\" 4)", "2.35619"},
      {"(angtof \"W\" 4)", "3.14159"},
      {"(angtof \"-90\")", "4.71239"},
      {"(angtof \"x\")", "nil"},
      {"(angtof \"45 d\" 1)", "nil"},
  });
  EXPECT_EQ(run("(setq ok T)"
                "(foreach a '(0.0 0.3 1.0 2.0 3.5 4.0 5.9)"
                "  (foreach m '(0 1 2 3 4)"
                "    (if (not (equal (angtof (angtos a m 8) m) a 0.0001))"
                "      (setq ok (list a m (angtos a m 8))))))"
                "ok"),
            "T\nnil\nT\n");
}

TEST(LispUnits, CvunitConvertsBetweenUnitsOfOneKind) {
  check({
      {"(cvunit 1 \"minute\" \"second\")", "60.0"},
      {"(cvunit 1 \"gallon\" \"furlong\")", "nil"},
      {"(cvunit 1.0 \"inch\" \"cm\")", "2.54"},
      {"(cvunit 1.0 \"acre\" \"sq yard\")", "4840.0"},
      {"(cvunit '(1.0 2.5) \"ft\" \"in\")", "(12.0 30.0)"},
      {"(cvunit '(1 2 3) \"ft\" \"in\")", "(12.0 24.0 36.0)"},
      {"(cvunit 2 \"Meters\" \"millimeters\")", "2000.0"},
      {"(cvunit 180 \"degree\" \"radian\")", "3.14159"},
      {"(cvunit 212 \"fahrenheit\" \"celsius\")", "100.0"},
      {"(cvunit 1 \"cubic foot\" \"liters\")", "28.3168"},
      {"(cvunit 1 \"gram\" \"year\")", "nil"},
      {"(cvunit 1 \"parsec\" \"m\")", "nil"},
      {"(cvunit \"1\" \"m\" \"cm\")", "; error: bad argument type: listp \"1\""},
  });
}

}  // namespace
