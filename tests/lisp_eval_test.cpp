// The evaluator: special forms, scoping, head-form application, errors, limits, load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/lisp_fixture.h"
#include "tests/work_dir_test.h"

namespace {

using lisp_test::run;

struct Case {
  const char *input;
  const char *transcript;
};

void check(const Case *cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_EQ(run(cases[i].input), cases[i].transcript) << cases[i].input;
}

TEST(LispEval, SpecialForms) {
  const Case cases[] = {
      {"(quote (a b)) 'x (function car)", "(A B)\nX\nCAR\n"},
      {"(setq a 1 b (+ a 1)) a b (setq)", "2\n1\n2\n; error: too few arguments\n"},
      {"(setq a)", "; error: too few arguments\n"},
      {"(setq 1 2)", "; error: bad argument type: symbolp 1\n"},
      {"(defun f (x) (* x 2)) (f 4) f", "F\n8\n#<USUBR F>\n"},
      {"((lambda (x y) (list y x)) 1 2) (lambda (x) x)", "(2 1)\n#<USUBR -lambda->\n"},
      {"(if T 1 2) (if nil 1 2) (if nil 1) (if 1)", "1\n2\nnil\n; error: too few arguments\n"},
      {"(if 1 2 3 4)", "; error: too many arguments\n"},
      {"(cond ((= 1 2) 'a) ((+ 1 2)) (T 'c)) (cond (nil 1))", "3\nnil\n"},
      {"(setq i 0) (while (< i 5) (setq i (1+ i))) (while nil 1)", "0\n5\nnil\n"},
      {"(setq s 0) (repeat 4 (setq s (+ s 2))) (repeat 0 1) (repeat 1.5 1)",
       "0\n8\nnil\n; error: bad argument type: fixnump: 1.5\n"},
      {"(setq x 'outer) (foreach x '(1 2 3) (princ x)) x", "OUTER\n123\n3\nOUTER\n"},
      {"(progn) (progn 1 2 3)", "nil\n3\n"},
      {"(and) (and 1 2) (and 1 nil (car 1)) (or) (or nil 2) (or 1 (car 1))",
       "T\nT\nnil\nnil\nT\nT\n"},
      {"(defun-q g (x) (+ x 1)) (g 1) g", "G\n2\n((X) (+ X 1))\n"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(LispEval, DynamicScopeSavesAndRestoresParametersAndLocals) {
  const Case cases[] = {
      // A callee sees its caller's bindings.
      {"(defun h () x) (defun g (x) (h)) (g 42) x", "H\nG\n42\nnil\n"},
      // Locals start as nil and the outer value comes back after the call.
      {"(setq a 5) (defun f (/ a) (setq b a a 1) a) (f) a b", "5\nF\n1\n5\nnil\n"},
      // ...also when the body fails.
      {"(setq a 5) (defun f (a) (car a)) (f 1) a",
       "5\nF\n; error: bad argument type: consp 1\n5\n"},
      // A name both parameter and local.
      {"(setq a 'top) (defun f (a / a) a) (f 1) a", "TOP\nF\n1\nTOP\n"},
      // The first occurrence of a name wins: a local named again is the same variable.
      {"(defun g (/ b b) (setq b 2)) (g) b", "G\n2\nnil\n"},
      {"(defun f (a b) a) (f 1) (f 1 2 3)",
       "F\n; error: too few arguments\n; error: too many arguments\n"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(LispEval, HeadFormsAreEvaluatedAndSpecialFormsKeepTheirArgumentsUnevaluated) {
  const Case cases[] = {
      {"(defun : (n f) f) ((: 12 princ) \"hi\")", ":\nhi\n\"hi\"\n"},
      {"(defun : (n f) f) ((: 1 defun) sq (x) ((: 1 *) x x)) (sq 5)", ":\nSQ\n25\n"},
      {"(defun : (n f) f) ((: 1 setq) a 1) a", ":\n1\n1\n"},
      {"(defun : (n f) f) ((: 1 if) nil (car 1) ((: 2 quote) ok))", ":\nOK\n"},
      {"(defun : (n f) f) ((: 1 foreach) v '(1 2) ((: 1 princ) v))", ":\n12\n2\n"},
      {"princ car (setq p princ) (p \"x\")",
       "#<SUBR PRINC>\n#<SUBR CAR>\n#<SUBR PRINC>\nx\n\"x\"\n"},
      {"((car (list + -)) 1 2)", "3\n"},
      {"('(lambda (x) (* x 3)) 2)", "6\n"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(LispEval, ErrorsUseTheDialectsWords) {
  const Case cases[] = {
      {"(foo 1)", "; error: no function definition: FOO\n"},
      {"(command \"line\") (entget x) (ssget) (tblnext \"layer\") (getvar \"clayer\")",
       "; error: no function definition: COMMAND\n; error: no function definition: ENTGET\n"
       "; error: no function definition: SSGET\n; error: no function definition: TBLNEXT\n"
       "; error: no function definition: GETVAR\n"},
      {"(1 2) (\"a\") ((1 2))",
       "; error: bad function: 1\n; error: bad function: \"a\"\n"
       "; error: bad function: 1\n"},
      {"(setq v 3) (v)", "3\n; error: bad function: 3\n"},
      {"(car 1 2) (car)", "; error: too many arguments\n; error: too few arguments\n"},
      {"(exit) (quit)", "; error: quit / exit abort\n; error: quit / exit abort\n"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

TEST(LispEval, TheUsersErrorFunctionGetsTheMessage) {
  EXPECT_EQ(run("(defun *error* (msg) (princ (strcat \"caught: \" msg)) (princ)) (/ 1 0) (+ 1 2)"),
            "*ERROR*\ncaught: divide by zero\n3\n");
  // An error inside *error* is shown instead, once.
  EXPECT_EQ(run("(defun *error* (msg) (car msg)) (/ 1 0)"),
            "*ERROR*\n; error: bad argument type: consp \"divide by zero\"\n");
  EXPECT_EQ(run("(setq *error* 5) (/ 1 0)"), "5\n; error: divide by zero\n");
}

// *error* runs where the error happened, before the failing calls' bindings are undone: a
// handler bound as a local is the one called, and it sees the program's locals.
TEST(LispEval, TheErrorFunctionRunsBeforeBindingsAreUndone) {
  EXPECT_EQ(run("(defun t1 (/ *error* n) (setq n 7)"
                "  (defun *error* (m) (princ (strcat \"local \" (itoa n) \": \" m)) (princ))"
                "  (car 1))"
                "(t1) *error* n"),
            "T1\nlocal 7: bad argument type: consp 1\nnil\nnil\n");
  // Deep inside other calls, and when the local handler fails itself.
  EXPECT_EQ(run("(defun inner (x) (/ x 0)) (defun outer (/ *error*)"
                "  (setq *error* (lambda (m) (princ m) (princ))) (inner 1))"
                "(outer)"),
            "INNER\nOUTER\ndivide by zero\n");
  EXPECT_EQ(run("(defun t2 (/ *error*) (defun *error* (m) (car m)) (/ 1 0)) (t2)"),
            "T2\n; error: bad argument type: consp \"divide by zero\"\n");
  // It sees the element a foreach was at, in a function or at the command line.
  EXPECT_EQ(run("(defun *error* (m) (princ (strcat \"at \" x \": \" m)) (princ))"
                "(defun sum (l / s) (setq s 0) (foreach x l (setq s (+ s x))))"
                "(sum '(1 \"a\")) (foreach x '(\"b\") (car x)) x"),
            "*ERROR*\nSUM\nat a: bad argument type: numberp: \"a\"\n"
            "at b: bad argument type: consp \"b\"\nnil\n");
  // Runaway recursion leaves no room where it happened: the handler runs after unwinding.
  EXPECT_EQ(run("(defun *error* (m) (princ (strcat \"caught: \" m)) (princ))"
                "(defun deep (n) (deep (1+ n))) (deep 0)"),
            "*ERROR*\nDEEP\ncaught: stack overflow\n");
}

TEST(LispEval, RunawayRecursionIsAnErrorAndTheSessionGoesOn) {
  EXPECT_EQ(run("(defun deep (n) (deep (1+ n))) (deep 0) (+ 1 2)"),
            "DEEP\n; error: stack overflow\n3\n");
  EXPECT_EQ(run("(defun deep (n) (1+ (deep n))) (deep 0)"), "DEEP\n; error: stack overflow\n");
  EXPECT_EQ(run("(defun m (l) (mapcar 'm (list l))) (m 1)"), "M\n; error: stack overflow\n");
  EXPECT_EQ(run("(setq f '((x) (f x))) (f 1)"), "((X) (F X))\n; error: stack overflow\n");
  EXPECT_EQ(run("(defun e (x) (eval (list 'e x))) (e 1)"), "E\n; error: stack overflow\n");
  // Recursion a real program does is fine.
  EXPECT_EQ(run("(defun down (n) (if (> n 0) (+ 1 (down (1- n))) 0)) (down 5000)"), "DOWN\n5000\n");
}

TEST(LispEval, CancelStopsTheRunningEvaluation) {
  std::string out = run("(+ 1 2)", [](lisp::Interp &) { lisp::cancel(); });
  EXPECT_EQ(out, "; error: Function cancelled\n");
  EXPECT_FALSE(lisp::cancel_pending());
  // From another thread, while a loop runs.
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lisp::cancel();
  });
  out = run("(while T) (setq after 1)");
  canceller.join();
  EXPECT_EQ(out, "; error: Function cancelled\n1\n");
}

TEST(LispEval, StepLimitEndsEndlessPrograms) {
  auto limit = [](lisp::Interp &in) { in.set_step_limit(1000); };
  EXPECT_EQ(run("(while T)", limit), "; error: step limit reached\n");
  EXPECT_EQ(run("(repeat 100000000 1)", limit), "; error: step limit reached\n");
  EXPECT_EQ(run("(defun f () (f)) (f)", limit), "F\n; error: step limit reached\n");
  EXPECT_EQ(run("(mapcar '1+ '(1 2 3))", limit), "(2 3 4)\n");
}

TEST(LispEval, RunawayGrowthStopsAtTheMemoryLimitsAndFreeingMakesRoom) {
  auto small = [](lisp::Interp &in) { in.set_memory_limits(10000, 100000); };
  EXPECT_EQ(run("(setq s \"ab\") (while T (setq s (strcat s s))) (strlen s) (setq s nil)"
                " (strcat \"a\" \"b\")",
                small),
            "\"ab\"\n; error: insufficient memory\n131072\nnil\n\"ab\"\n");
  EXPECT_EQ(run("(setq l '(1)) (while T (setq l (append l l))) (length l) (setq l nil)"
                " (list 1 2)",
                small),
            "(1)\n; error: insufficient memory\n16384\nnil\n(1 2)\n");
  EXPECT_EQ(run("(setq l nil) (repeat 20000 (setq l (cons 1 l))) (< 9000 (length l) 10001)", small),
            "nil\n; error: insufficient memory\nT\n");
}

// A user function's body runs as written on its first call and prepared from its second:
// each call of a program must give the same output, value or error every time.
TEST(LispEval, PreparedBodiesBehaveAsWritten) {
  const struct {
    const char *definitions;
    const char *call;
  } programs[] = {
      {"(defun f (a b) (list (+ a b) (- a b) (* a b) (1+ a) (1- b) (< a b) (> a b) (<= a b)"
       "  (>= a b) (= a b) (/= a b) (eq a b) (null a) (not b)))",
       "(list (f 3 3) (f 2147483647 -2147483648) (f -2147483648 2147483647) (f 1.5 2))"},
      {"(defun f (a b) (+ a b))", "(f \"a\" 1)"},
      {"(defun f (a) (< a 1))", "(f 'x)"},
      {"(defun f (a) (1+ a))", "(f nil)"},
      {"(defun g (l / s n) (setq s 0 n 0) (foreach v l (setq s (+ s v)))"
       "  (while (< n 3) (setq n (1+ n))) (repeat 2 (setq s (* s 2)))"
       "  (list s n (cond ((> s 10) 'big) (t 'small)) (cond ((= s 0))) (and l s) (or nil nil)"
       "        (progn 1 'q) '(a . b) (foreach v nil v) v))",
       "(g '(1 2 3))"},
      {"(defun g (l) (foreach v l (princ v)))", "(g '(1 2))"},
      {"(defun g () (foreach v 'x v))", "(g)"},
      {"(defun g () (repeat 'x 1))", "(g)"},
      // Malformed forms fail when they run, as written.
      {"(defun h () (if 1))", "(h)"},
      {"(defun h () (setq a))", "(h)"},
      {"(defun h () (setq 1 2))", "(h)"},
      {"(defun h () (cond 1))", "(h)"},
      {"(defun h () (foreach 1 '(1) 2))", "(h)"},
      {"(defun h () (quote))", "(h)"},
      {"(defun h () (car 1 2))", "(h)"},
      // An error after some arguments were made: they are freed (the sanitizer build checks).
      {"(defun h () (strcat (itoa 1) (itoa 2) (car 1)))", "(h)"},
      {"(defun h () (list 1 2 3 4 5 6 7 (itoa 8) (car 1)))", "(h)"},
      {"(defun h () (undefined-function 1))", "(h)"},
      {"(defun h () (1 2))", "(h)"},
      // Head forms, special forms reached through them, a list as a function.
      {"(defun : (n f) f) (defun k (x) ((: 1 +) x 1) ((: 2 setq) y x) ((: 3 if) nil 1 y))",
       "(k 5)"},
      {"(defun k (x) ((car (list + -)) x 1) ('(lambda (v) (* v 3)) x))", "(k 2)"},
      {"(defun : (n f) f) (defun k (l / s) ((: 1 setq) s 0)"
       "  ((: 2 foreach) v l ((: 3 cond) (((: 4 <) v 2)) (((: 5 setq) s ((: 6 +) s v)))))"
       "  ((: 7 while) ((: 8 >) s 10) ((: 9 setq) s ((: 10 1-) s))) s)",
       "(k '(1 5 9))"},
      // A head that gives different special forms from run to run.
      {"(defun pick (x) ((if x if progn) t 'a 'b))", "(list (pick t) (pick nil) (pick t))"},
      {"(defun k (l) (mapcar '(lambda (v) (* v v)) l))", "(k '(1 2 3))"},
      // Dynamic scope and the user's *error*, from prepared calls.
      {"(defun inner () x) (defun outer (x / y) (setq y (inner)) (list x y))", "(outer 7)"},
      {"(defun t1 (/ *error* n) (setq n 7)"
       "  (defun *error* (m) (princ (strcat \"local \" (itoa n) \": \" m)) (princ))"
       "  (car 1))",
       "(list (t1) n)"},
      {"(defun *error* (m) (princ x) (princ)) (defun k (l) (foreach x l (/ 1 x)))", "(k '(2 0))"},
  };
  for (const auto &p : programs) {
    std::string defined = run(p.definitions);
    std::string once = run(std::string(p.definitions) + " " + p.call);
    ASSERT_EQ(once.compare(0, defined.size(), defined), 0) << p.definitions;
    std::string result = once.substr(defined.size());
    std::string call = std::string(" ") + p.call;
    EXPECT_EQ(run(p.definitions + call + call + call), defined + result + result + result)
        << p.definitions << call;
  }
}

// A prepared call still looks its function up at each run, and its nodes of special forms
// and built-ins give way when the name is set to something else.
TEST(LispEval, PreparedBodiesSeeRedefinitions) {
  const Case cases[] = {
      {"(defun f (x) (if x 1 2)) (f nil) (f nil) (defun if (a b c) 'mine) (f nil)",
       "F\n2\n2\nIF\nMINE\n"},
      {"(defun f (a) (+ a 1)) (f 1) (f 1) (defun + (a b) (list a b)) (f 1)", "F\n2\n2\n+\n(1 1)\n"},
      {"(defun g () (f 1)) (defun f (x) x) (g) (g) (setq f 1+) (g) (setq f nil) (g)",
       "G\nF\n1\n1\n#<SUBR 1+>\n2\nnil\n; error: no function definition: F\n"},
      // The function called stays alive while its arguments redefine it.
      {"(defun f (x) x) (defun g () (f (progn (defun f (y) (* 2 y)) 3))) (g) (g) (g)",
       "F\nG\n3\n6\n6\n"},
  };
  check(cases, sizeof cases / sizeof cases[0]);
}

class LispLoad : public WorkDirTest {};

TEST_F(LispLoad, SearchesTheCurrentDirectoryThenTheApplicationFolder) {
  ASSERT_EQ(mkdir("app", 0755), 0);
  std::FILE *f = std::fopen("here.lsp", "wb");
  std::fputs("(setq where 'here)\r\n(defun twice (x) (* 2 x))\r\n", f);
  std::fclose(f);
  f = std::fopen("app/there.lsp", "wb");
  std::fputs("(setq where 'there) ;| comment |; (twice 21)\x1a(car 1)", f);
  std::fclose(f);
  f = std::fopen("app/here.lsp", "wb");
  std::fputs("(setq where 'app-copy)", f);
  std::fclose(f);
  f = std::fopen("bad.lsp", "wb");
  std::fputs("(setq ok 1)\n(defun broken (x)\n  (car x)", f);
  std::fclose(f);
  auto setup = [](lisp::Interp &in) { in.env().search_dirs = {"app/"}; };
  EXPECT_EQ(run("(load \"here\") where (load \"there.lsp\") where", setup),
            "TWICE\nHERE\n42\nTHERE\n");
  EXPECT_EQ(run("(load \"none\") (load \"none\" 'missing) (load 'x)", setup),
            "; error: LOAD failed: \"none\"\nMISSING\n; error: bad argument type: stringp X\n");
  EXPECT_EQ(run("(load \"bad\") ok", setup), "; error: malformed list on input\n1\n");
  EXPECT_EQ(run("(load \"app\")", setup), "; error: LOAD failed: \"app\"\n");
  EXPECT_EQ(run("(findfile \"there.lsp\") (findfile \"here.lsp\") (findfile \"none\")", setup),
            "\"app/there.lsp\"\n\"here.lsp\"\nnil\n");
}

}  // namespace
