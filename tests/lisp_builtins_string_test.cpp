// The vl-string- functions and the other string functions of the extension, with the
// reference's examples and the edges (positions past the end, empty strings).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lisp_fixture.h"

namespace {

using lisp_test::run;

using lisp_test::Case;
using lisp_test::check;

TEST(LispStrings, SearchSubstAndTranslate) {
  check({
      {"(vl-string-search \"foo\" \"pfooyey on you\")", "1"},
      {"(vl-string-search \"who\" \"pfooyey on you\")", "nil"},
      {"(vl-string-search \"foo\" \"fooey-more-fooey\" 1)", "11"},
      {"(vl-string-search \"\" \"abc\")", "0"},
      {"(vl-string-search \"a\" \"abc\" 9)", "nil"},
      {"(vl-string-search \"a\" \"abc\" -1)", "; error: bad argument value: non-negative: -1"},
      {"(vl-string-subst \"Obi-wan\" \"Ben\" \"Ben Kenobi\")", "\"Obi-wan Kenobi\""},
      {"(vl-string-subst \"Obi-wan\" \"Ben\" \"Ben Kenobi Ben\")", "\"Obi-wan Kenobi Ben\""},
      {"(vl-string-subst \"Obi-wan\" \"Ben\" \"Ben Kenobi Ben\" 1)", "\"Ben Kenobi Obi-wan\""},
      {"(vl-string-subst \"x\" \"q\" \"abc\")", "\"abc\""},
      {"(vl-string-translate \"abcABC\" \"123123\" \"A is a, B is b, C is c\")",
       "\"1 is 1, 2 is 2, 3 is 3\""},
      {"(vl-string-translate \"abc\" \"123\" \"A is a, B is b, C is c\")",
       "\"A is 1, B is 2, C is 3\""},
      {"(vl-string-translate \"abc\" \"1\" \"cab\")", "\"c1b\""},
      {"(vl-string-translate \"a\" \"b\" 1)", "; error: bad argument type: stringp 1"},
  });
}

TEST(LispStrings, TrimPositionMismatchElt) {
  check({
      {"(vl-string-trim \" \\t\\n\" \" \\t\\n STR \\n\\t \")", "\"STR\""},
      {"(vl-string-trim \"this is junk\" \"this is junk Don't call this junk! this is junk\")",
       "\"Don't call this junk!\""},
      {"(vl-string-left-trim \" \" \"  a b  \")", "\"a b  \""},
      {"(vl-string-right-trim \" \" \"  a b  \")", "\"  a b\""},
      {"(vl-string-trim \"ab\" \"abba\")", "\"\""},
      {"(vl-string-position (ascii \"z\") \"azbdc\")", "1"},
      {"(vl-string-position 122 \"azbzc\")", "1"},
      {"(vl-string-position (ascii \"x\") \"azbzc\")", "nil"},
      {"(vl-string-position (ascii \"z\") \"azbzlmnqc\" nil T)", "3"},
      {"(vl-string-position (ascii \"z\") \"azbzlmnqc\" 2)", "3"},
      {"(vl-string-position (ascii \"a\") \"azbzlmnqc\" 1 T)", "nil"},
      {"(vl-string-mismatch \"VL-FUN\" \"VL-VAR\")", "3"},
      {"(vl-string-mismatch \"vl-fun\" \"avl-var\")", "0"},
      {"(vl-string-mismatch \"vl-fun\" \"avl-var\" 0 1)", "3"},
      {"(vl-string-mismatch \"VL-FUN\" \"Vl-vAR\")", "1"},
      {"(vl-string-mismatch \"VL-FUN\" \"Vl-vAR\" 0 0 T)", "3"},
      {"(vl-string-elt \"May the Force be with you\" 8)", "70"},
      {"(vl-string-elt \"abc\" 3)", "; error: bad argument value: 3"},
  });
}

TEST(LispStrings, ListsOfCodesAndPrintedForms) {
  check({
      {"(vl-string->list \"\")", "nil"},
      {"(vl-string->list \"12\")", "(49 50)"},
      {"(vl-list->string nil)", "\"\""},
      {"(vl-list->string '(49 50))", "\"12\""},
      {"(vl-list->string '(49 a))", "; error: bad argument type: fixnump: A"},
      {"(vl-list->string '(0))", "; error: bad argument value: 0"},
      {"(vl-prin1-to-string \"abc\")", "\"\\\"abc\\\"\""},
      {"(vl-prin1-to-string \"c:\\\\temp\")", "\"\\\"c:\\\\\\\\temp\\\"\""},
      {"(vl-prin1-to-string 'abc)", "\"ABC\""},
      {"(vl-princ-to-string \"abc\")", "\"abc\""},
      {"(vl-princ-to-string '(1 \"a\" 2.5))", "\"(1 a 2.5)\""},
      {"(vl-princ-to-string 1e20)", "\"1.0e+020\""},
  });
}

}  // namespace
