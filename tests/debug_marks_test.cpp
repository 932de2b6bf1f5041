#include "instrument/debug_marks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "instrument/instrumenter.h"
#include "tests/isa_paths.h"
#include "tests/work_additions.h"

namespace {

struct Case {
  const char *name;
  std::string source;
  std::string work;  // the debugger's work text
  std::string defs;  // the functions handed to the debugger
};

const Case kCases[] = {
    // Quoted lambdas passed to the built-ins that call them are code; their LAMBDA and
    // parameter list stay as written.
    {"quoted lambda passed to mapcar", "(mapcar '(lambda (x)\n (* x 2)) l)",
     "((: 1 mapcar) '(lambda (x)\n ((: -2 *) x 2)) l)", ""},
    {"quote form of a lambda", "(vl-sort l (quote (lambda (a b)\n(< a b))))",
     "((: 1 vl-sort) l ((: 1 quote) (lambda (a b)\n((: -2 <) a b))))", ""},
    {"any case", "(MAPCAR '(LAMBDA (X)\n(F X)) L)",
     "((: 1 MAPCAR) '(LAMBDA (X)\n((:? -2 'F) X)) L)", ""},
    {"blanks and comments around the parenthesis", "(mapcar ' ;c\n( lambda (x)\n(f x)) l)",
     "((: 1 mapcar) ' \n( lambda (x)\n((:? -3 'f) x)) l)", ""},
    {"quotes inside the body keep their data", "(mapcar '(lambda (x)\n(list 'a '(b (c)) x)) l)",
     "((: 1 mapcar) '(lambda (x)\n((: -2 list) 'a '(b (c)) x)) l)", ""},
    {"quoted lambda inside a quoted lambda",
     "(mapcar '(lambda (x)\n(mapcar '(lambda (y)\n(g y)) x)) l)",
     "((: 1 mapcar) '(lambda (x)\n((: -2 mapcar) '(lambda (y)\n((:? -3 'g) y)) x)) l)", ""},
    {"lambda without parameters", "(vl-catch-all-apply '(lambda ()\n(f)))",
     "((: 1 vl-catch-all-apply) '(lambda ()\n((:? -2 'f))))", ""},
    {"quoted lambda kept as data elsewhere", "(setq f '(lambda (x) (f x)))",
     "((: 1 setq) f '(lambda (x) (f x)))", ""},
    {"quote form kept as data elsewhere", "(setq f (quote (lambda (x) (f x))))",
     "((: 1 setq) f ((: 1 quote) (lambda (x) (f x))))", ""},
    {"not directly an argument", "(mapcar (list '(lambda (x) (f x))) l)",
     "((: 1 mapcar) ((: 1 list) '(lambda (x) (f x))) l)", ""},
    {"lambda in a quoted list", "(mapcar 'car '((lambda (x) (f x))))",
     "((: 1 mapcar) 'car '((lambda (x) (f x))))", ""},
    {"quoted name of a function", "(apply 'max l) (mapcar 'lambda l)",
     "((: 1 apply) 'max l) ((: 1 mapcar) 'lambda l)", ""},
    {"quoted call to a caller", "'(mapcar '(lambda (x) (f x)) l)",
     "'(mapcar '(lambda (x) (f x)) l)", ""},
    {"quoted lambda whose list is never closed", "(mapcar '(lambda (x) (f x)",
     "((: 1 mapcar) '(lambda (x) ((:? 1 'f) x)", ""},
    // Pass starts: the first call of a pass of a loop, on one line or over several.
    {"repeat", "\n\n\n\n\n\n(repeat 3 (setq i (1+ i)))",
     "\n\n\n\n\n\n((: 7 repeat) 3 ((: -7 setq) i ((: 7 1+) i)))", ""},
    {"repeat with a call in its count", "(repeat (length l) x (f))",
     "((: 1 repeat) ((: 1 length) l) x ((:? -1 'f)))", ""},
    {"while with a call in its test", "(while (< i 3) (f))",
     "((: 1 while) ((: -1 <) i 3) ((:? 1 'f)))", ""},
    {"while with a test without calls", "(while go (f) (g))",
     "((: 1 while) go ((:? -1 'f)) ((:? 1 'g)))", ""},
    {"foreach", "(foreach x (cdr l) (print x))", "((: 1 foreach) x ((: 1 cdr) l) ((: -1 print) x))",
     ""},
    {"vlax-for", "(VLAX-FOR o (f c) (g o))", "((: 1 VLAX-FOR) o ((:? 1 'f) c) ((:? -1 'g) o))", ""},
    {"function of a lambda", "(function (lambda (x) (f x)))",
     "((: 1 function) ((: 1 lambda) (x) ((:? -1 'f) x)))", ""},
    {"lambda at the head of a call", "((lambda (x) (f (g x))) 1)",
     "(((: 1 lambda) (x) ((:? -1 'f) ((:? 1 'g) x))) 1)", ""},
    {"quoted lambda on one line", "(mapcar '(lambda (x) (* x 2)) l)",
     "((: 1 mapcar) '(lambda (x) ((: -1 *) x 2)) l)", ""},
    {"loops over lines", "(repeat 3 (f)\n)\n(while (g)\n  (h))\n(foreach m l\n  (k m))",
     "((: 1 repeat) 3 ((:? -1 'f))\n)\n((: 3 while) ((:? -3 'g))\n  ((:? 4 'h)))\n((: 5 foreach) m "
     "l\n"
     "  ((:? -6 'k) m))",
     ""},
    {"loop never closed", "(repeat 3 (f)", "((: 1 repeat) 3 ((:? 1 'f))", ""},
    {"nested loops on one line", "(repeat 2 (foreach x l (f x)))",
     "((: 1 repeat) 2 ((: -1 foreach) x l ((:? -1 'f) x)))", ""},
    {"one-line loop in a loop over lines", "(while t\n (repeat 2 (f)))",
     "((: 1 while) t\n ((: -2 repeat) 2 ((:? -2 'f))))", ""},
    {"loops without calls to start", "(repeat 3) (while) (foreach x l) (lambda (x) x)",
     "((: 1 repeat) 3) ((: 1 while)) ((: 1 foreach) x l) ((: 1 lambda) (x) x)", ""},
    {"loop in quoted data", "(f '(repeat 3 (g)))", "((:? 1 'f) '(repeat 3 (g)))", ""},
    {"parentheses in strings and comments",
     "(repeat 2 (princ \"(\")) ; (\n(while (f \";|\") (g)) ;| ) |;",
     "((: 1 repeat) 2 ((: -1 princ) \"(\")) \n((: 2 while) ((:? -2 'f) \";|\") ((:? 2 'g))) ", ""},
    {"loop word not at the head", "( repeat 2 (f)) (g repeat 2 (h))",
     "( repeat 2 ((:? 1 'f))) ((:? 1 'g) repeat 2 ((:? 1 'h)))", ""},
    // The functions the file defines.
    {"definitions", "(defun foo (a b / c) (g))\n\n\n\n(defun c:Go () (h))",
     "((: 1 defun) foo (a b / c) ((:? 1 'g)))\n\n\n\n((: 5 defun) c:Go () ((:? 5 'h)))",
     "((foo \"foo\" 1 (a b / c)) (c:Go \"c:Go\" 5 nil))"},
    {"defun-q and nil", "(DEFUN-Q f nil 1) (defun g ( ) 2)",
     "((: 1 DEFUN-Q) f nil 1) ((: 1 defun) g ( ) 2)", "((f \"f\" 1 nil) (g \"g\" 1 nil))"},
    {"nested definitions", "(defun outer (x)\n  (defun inner (y / z) y))",
     "((: 1 defun) outer (x)\n  ((: 2 defun) inner (y / z) y))",
     "((outer \"outer\" 1 (x)) (inner \"inner\" 2 (y / z)))"},
    {"parameter list over lines with comments", "(defun f (a ; first\n  b ;|x|; / c)\n (g))",
     "((: 1 defun) f (a \n  b  / c)\n ((:? 3 'g)))", "((f \"f\" 1 (a    b  / c)))"},
    {"odd definitions left out",
     "(defun (f) (x)) (defun \"f\" (x)) (defun f ((a) b)) (defun f (a \"b\")) (defun f x)\n"
     "(defun f) (defun 12 (x)) (defun f (a 'b)) (defun 'f (x)) (defun a|b (x)) (defun nil ())\n"
     "(defun f (a nil)) (defun f (1.5)) (defun ok (x))",
     "((: 1 defun) (f) ((:? 1 'x))) ((: 1 defun) \"f\" (x)) ((: 1 defun) f ((a) b)) ((: 1 defun) f "
     "(a "
     "\"b\")) ((: 1 defun) f x)\n((: 2 defun) f) ((: 2 defun) 12 (x)) ((: 2 defun) f (a 'b)) ((: 2 "
     "defun) 'f (x)) ((: 2 defun) a|b (x)) ((: 2 defun) nil ())\n((: 3 defun) f (a nil)) ((: 3 "
     "defun) f (1.5)) ((: 3 defun) ok (x))",
     "((ok \"ok\" 3 (x)))"},
    {"definitions in quoted data left out", "(f '(defun g () 1)) (setq h '(defun-q k () 2))",
     "((:? 1 'f) '(defun g () 1)) ((: 1 setq) h '(defun-q k () 2))", ""},
    {"definition in a quoted lambda made code", "(mapcar '(lambda (n)\n(defun g (x) n)) l)",
     "((: 1 mapcar) '(lambda (n)\n((: -2 defun) g (x) n)) l)", "((g \"g\" 2 (x)))"},
    {"definition in a one-line loop", "(repeat 1 (defun f (x) x))",
     "((: 1 repeat) 1 ((: -1 defun) f (x) x))", "((f \"f\" 1 (x)))"},
    {"definition never closed", "(defun f (a", "((: 1 defun) f (a", ""},
    {"carriage returns before line feeds", "(defun f (a\r\n b)\r\n (g))\r\n(repeat 2 (h))\r\n",
     "((: 1 defun) f (a\n b)\n ((:? 3 'g)))\n((: 4 repeat) 2 ((:? -4 'h)))\n",
     "((f \"f\" 1 (a  b)))"},
    {"empty source", "", "", ""},
    // Calls of names neither the dialect's nor defined in the file carry the name.
    {"named markers on one line", "\n\n(if x (foo) (bar))",
     "\n\n((: 3 if) x ((:? 3 'foo)) ((:? 3 'bar)))", ""},
    {"names defined in the file, before or after the call",
     "(defun f () 1) (f) (princ (g))\n(h)\n(defun-q h () 2)",
     "((: 1 defun) f () 1) ((: 1 f)) ((: 1 princ) ((:? 1 'g)))\n((: 2 h))\n((: 3 defun-q) h () 2)",
     "((f \"f\" 1 nil) (h \"h\" 3 nil))"},
    {"definitions in any case and with odd parameters", "(defun Foo (a \"b\")) (FOO) (foo)",
     "((: 1 defun) Foo (a \"b\")) ((: 1 FOO)) ((: 1 foo))", ""},
    {"definition in quoted data defines nothing", "'(defun g () 1) (g)",
     "'(defun g () 1) ((:? 1 'g))", ""},
    {"the dialect's names, families and case",
     "(VL-SORT (vla-get-Name o) (Acet-Ss-Drag-Move) (dos_getdir) (vlr-x) (Vlax-For))",
     "((: 1 VL-SORT) ((: 1 vla-get-Name) o) ((: 1 Acet-Ss-Drag-Move)) ((: 1 dos_getdir)) "
     "((: 1 vlr-x)) ((: 1 Vlax-For)))",
     ""},
    {"names as written", "(My-Helper (READ-TABLE) (vl-sortx) (vla-))",
     "((:? 1 'My-Helper) ((:? 1 'READ-TABLE)) ((:? 1 'vl-sortx)) ((:? 1 'vla-)))", ""},
    {"heads that are no names", "(1 2) (nil) (a|b) (\"s\")",
     "((: 1 1) 2) ((: 1 nil)) ((: 1 a|b)) (\"s\")", ""},
    {"a token first in the text calls nothing", "\xEF\xBB\xBF(foo)",
     "(: 1 \xEF\xBB\xBF)((:? 1 'foo))", ""},
    {"cond clauses keep the plain marker",
     "(cond (found (setq a 1))\n      ((= a 1) (foo))\n      (T (bar) (baz (qux))))",
     "((: 1 cond) ((: 1 found) ((: 1 setq) a 1))\n      (((: 2 =) a 1) ((:? 2 'foo)))\n"
     "      ((: 3 T) ((:? 3 'bar)) ((:? 3 'baz) ((:? 3 'qux)))))",
     ""},
    {"cond nested and in a loop", "(while (COND (ok (cond (more (go))))))",
     "((: 1 while) ((: -1 COND) ((: 1 ok) ((: 1 cond) ((: 1 more) ((:? 1 'go)))))))", ""},
    {"cond not called", "(foo cond (x)) '(cond (y)) (cond2 (z))",
     "((:? 1 'foo) cond ((:? 1 'x))) '(cond (y)) ((:? 1 'cond2) ((:? 1 'z)))", ""},
    {"named in a quoted lambda made code", "(mapcar '(lambda (x) (cond (x (f x)))) l)",
     "((: 1 mapcar) '(lambda (x) ((: -1 cond) ((: 1 x) ((:? 1 'f) x)))) l)", ""},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class DebugMarksCases : public ::testing::TestWithParam<Case> {};

TEST_P(DebugMarksCases, WorkTextAndDefinitions) {
  qv_test::on_each_path([&] {
    qv::DebugWork work = qv::debug_work(GetParam().source);
    EXPECT_EQ(work.text, GetParam().work);
    EXPECT_EQ(work.defs, GetParam().defs);
  });
}

// Taking the added markers and the minus signs out gives qvload's text.
TEST_P(DebugMarksCases, OnlyAddsToQvloadsText) {
  std::string plain = qv::instrument_text(GetParam().source);
  qv_test::Additions a = qv_test::debug_only_adds(qv::debug_work(GetParam().source).text, plain);
  EXPECT_TRUE(a.same) << a.where;
}

INSTANTIATE_TEST_SUITE_P(Table, DebugMarksCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                           std::string name;
                           for (const char *p = param.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(DebugMarks, EveryCallerTakesAQuotedLambda) {
  for (const char *caller : {"mapcar", "apply", "vl-sort", "vl-sort-i", "vl-member-if",
                             "vl-member-if-not", "vl-remove-if", "vl-remove-if-not", "vl-some",
                             "vl-every", "vlax-map-collection", "vl-catch-all-apply"}) {
    std::string name = caller;
    qv::DebugWork work = qv::debug_work("(" + name + " x '(lambda (y)\n(f y)))");
    EXPECT_EQ(work.text, "((: 1 " + name + ") x '(lambda (y)\n((:? -2 'f) y)))") << name;
    EXPECT_EQ(work.quoted_lambdas_marked, 1u) << name;
  }
  qv::DebugWork other = qv::debug_work("(vl-sortx x '(lambda (y)\n(f y)))");
  EXPECT_EQ(other.text, "((:? 1 'vl-sortx) x '(lambda (y)\n(f y)))");
  EXPECT_EQ(other.quoted_lambdas, 1u);
  EXPECT_EQ(other.quoted_lambdas_marked, 0u);
}

// The comparison the table, the corpus and the fuzz target rely on: it takes markers named,
// negated or added, and nothing else.
TEST(WorkAdditions, TakesOnlyMarkersNamedNegatedOrAdded) {
  struct Row {
    const char *debug;
    const char *plain;
    bool same;
  };
  const Row rows[] = {
      {"((:? 1 'f) x)", "((: 1 f) x)", true},      {"((:? -1 'f) x)", "((: 1 f) x)", true},
      {"(a\n((:? -2 'f) x))", "(a\n(f x))", true}, {"((:? 1 'g) x)", "((: 1 f) x)", false},
      {"((:? 1 'fo) x)", "((: 1 foo) x)", false},  {"((:? 1 f) x)", "((: 1 f) x)", false},
      {"((:? 2 'f) x)", "((: 1 f) x)", false},     {"((: 1 fo)o x)", "(foo x)", false},
      {"((:? 2 'f) x)", "(f x)", false},           {"(:? 1 'f)", "(: 1 f)", true},
  };
  for (const Row &row : rows) {
    qv_test::Additions a = qv_test::debug_only_adds(row.debug, row.plain);
    EXPECT_EQ(a.same, row.same) << row.debug;
    if (a.same) {
      EXPECT_EQ(a.names, std::vector<std::string>{"f"}) << row.debug;
    }
  }
}

}  // namespace
