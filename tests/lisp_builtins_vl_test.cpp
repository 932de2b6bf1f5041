// The vl- functions on lists, symbols and errors, trace, atoms-family and the blackboard;
// and the core behaviours real programs rely on (=, append, load's onfailure, defun).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/lisp_fixture.h"
#include "tests/work_dir_test.h"

namespace {

using lisp_test::run;

struct Case {
  const char *input;
  const char *transcript;
};

void check(const std::vector<Case> &cases) {
  for (const Case &c : cases) EXPECT_EQ(run(c.input), c.transcript) << c.input;
}

TEST(LispVl, CatchAllApplyTurnsErrorsIntoValues) {
  check({
      {"(vl-catch-all-apply '/ '(10 2))", "5\n"},
      {"(setq e (vl-catch-all-apply '/ '(10 0)))", "#<%catch-all-apply-error%>\n"},
      {"(setq e (vl-catch-all-apply '/ '(10 0))) (vl-catch-all-error-p e)"
       " (vl-catch-all-error-message e) (type e)",
       "#<%catch-all-apply-error%>\nT\n\"divide by zero\"\nVL-CATCH-ALL-APPLY-ERROR\n"},
      {"(vl-catch-all-error-p 1)", "nil\n"},
      {"(vl-catch-all-error-message 1)",
       "; error: bad argument type: vl-catch-all-apply-error 1\n"},
      {"(vl-catch-all-error-message (vl-catch-all-apply 'car '(1)))",
       "\"bad argument type: consp 1\"\n"},
      {"(vl-catch-all-error-message (vl-catch-all-apply 'nosuch nil))",
       "\"no function definition: NOSUCH\"\n"},
      {"(vl-catch-all-apply '(lambda (x) (* x 2)) '(4))", "8\n"},
      {"(vl-catch-all-apply 'car 1)", "; error: bad argument type: listp 1\n"},
      // *error* does not run for an error that is caught, and still runs after it.
      {"(defun *error* (m) (princ \"handler:\") (princ m) (princ))"
       " (defun f () (/ 1 0)) (vl-catch-all-error-p (vl-catch-all-apply 'f nil)) (f)",
       "*ERROR*\nF\nT\nhandler:divide by zero\n"},
      // Nested: the inner catch answers, the outer call goes on.
      {"(vl-catch-all-apply '(lambda () (list (vl-catch-all-error-p (vl-catch-all-apply "
       "'/ '(1 0))) 2)) nil)",
       "(T 2)\n"},
  });
}

TEST(LispVl, CatchAllApplyLetsTheStepLimitThrough) {
  std::string out = run("(vl-catch-all-apply '(lambda () (while T 1)) nil)",
                        [](lisp::Interp &in) { in.set_step_limit(1000); });
  EXPECT_EQ(out, "; error: step limit reached\n");
}

TEST(LispVl, CatchAllApplyLetsACancelThrough) {
  std::string out = run("(vl-catch-all-apply '(lambda () (while T 1)) nil)",
                        [](lisp::Interp &) { lisp::cancel(); });
  EXPECT_EQ(out, "; error: Function cancelled\n");
}

TEST(LispVl, Lists) {
  check({
      {"(vl-list* 1)", "1\n"},
      {"(vl-list* 1 2)", "(1 . 2)\n"},
      {"(vl-list* 1 2 '(3 4))", "(1 2 3 4)\n"},
      {"(vl-list-length '(1 2 3)) (vl-list-length nil) (vl-list-length '(1 . 2))", "3\n0\nnil\n"},
      {"(vl-position 'c '(a b c)) (vl-position \"b\" '(\"a\" \"b\")) (vl-position 9 '(1))",
       "2\n1\nnil\n"},
      {"(vl-remove 'a '(a b a c)) (vl-remove \"x\" '(\"x\" 1))", "(B C)\n(1)\n"},
      {"(vl-remove-if 'minusp '(-1 2 -3 4)) (vl-remove-if-not 'minusp '(-1 2 -3 4))",
       "(2 4)\n(-1 -3)\n"},
      {"(vl-member-if 'minusp '(1 -2 3)) (vl-member-if-not 'numberp '(1 a 3))", "(-2 3)\n(A 3)\n"},
      {"(vl-member-if 'minusp '(1 2))", "nil\n"},
      {"(vl-some '= '(1 2 3) '(4 2 9)) (vl-some 'minusp '(1 2))", "T\nnil\n"},
      {"(vl-some '(lambda (x) (if (> x 1) (* x 10))) '(1 2 3))", "20\n"},
      {"(vl-every '= '(1 2) '(1 2 3)) (vl-every '= '(1 2) '(1 3)) (vl-every 'minusp nil)",
       "T\nnil\nT\n"},
      {"(vl-consp '(1)) (vl-consp nil) (vl-consp 1)", "T\nnil\nnil\n"},
      {"(vl-remove-if 'car '(1))", "; error: bad argument type: consp 1\n"},
  });
}

TEST(LispVl, SortAsTheReferenceShows) {
  check({
      {"(vl-sort '(3 2 1 3) '<)", "(1 2 3)\n"},
      {"(vl-sort '((1 3) (2 2) (3 1)) (function (lambda (e1 e2) (< (cadr e1) (cadr e2)))))",
       "((3 1) (2 2) (1 3))\n"},
      {"(vl-sort '(a d c b a) '(lambda (s1 s2) (< (vl-symbol-name s1) (vl-symbol-name s2))))",
       "(A B C D)\n"},
      {"(vl-sort '(\"b\" \"a\" \"b\") '<)", "(\"a\" \"b\" \"b\")\n"},
      {"(vl-sort-i '(\"a\" \"d\" \"f\" \"c\") '>)", "(2 1 3 0)\n"},
      {"(vl-sort-i '(3 2 1 3) '<)", "(2 1 3 0)\n"},
      {"(vl-sort-i '(a d c b a) '(lambda (s1 s2) (< (vl-symbol-name s1) (vl-symbol-name "
       "s2))))",
       "(4 0 3 2 1)\n"},
      {"(vl-sort nil '<) (vl-sort '(5) '<)", "nil\n(5)\n"},
      // A comparison that is no order still gives every element back.
      {"(length (vl-sort-i '(5 1 4 2 3 9 8) '(lambda (a b) T)))", "7\n"},
      {"(vl-sort '(1 \"a\") '<)", "; error: bad argument type: numberp: \"a\"\n"},
  });
}

TEST(LispVl, SymbolsBlackboardAndDocuments) {
  check({
      {"(vl-symbolp 'a) (vl-symbolp nil) (vl-symbolp \"a\")", "T\nnil\nnil\n"},
      {"(vl-symbol-name 'abc) (setq abc 5) (vl-symbol-value 'abc)", "\"ABC\"\n5\n5\n"},
      {"(vl-symbol-name \"a\")", "; error: bad argument type: symbolp \"a\"\n"},
      {"(setq v 1) (vl-bb-set 'v 2) (vl-bb-ref 'v) v (vl-bb-ref 'w)", "1\n2\n2\n1\nnil\n"},
      {"(vl-doc-set 'd 3) d (vl-doc-ref 'd) (vl-propagate 'd)", "3\n3\n3\nnil\n"},
      {"(vl-exit-with-value 4)", "4\n"},
      {"(vl-exit-with-error \"stopped\")", "; error: stopped\n"},
      {"(vl-load-com)", "nil\n"},
  });
}

TEST(LispVl, AtomsFamily) {
  check({
      {"(atoms-family 1 '(\"car\" \"no-such-name\" \"CDR\"))", "(\"CAR\" nil \"CDR\")\n"},
      {"(atoms-family 0 '(\"princ\"))", "(PRINC)\n"},
      {"(setq zz-mine 1) (car (member \"ZZ-MINE\" (atoms-family 1)))", "1\n\"ZZ-MINE\"\n"},
      {"(vl-bb-set 'q 1) (setenv \"X\" \"1\") (vl-some '(lambda (s) (< (ascii s) 32))"
       " (atoms-family 1))",
       "1\n\"1\"\nnil\n"},
      {"(atoms-family \"0\")", "; error: bad argument type: fixnump: \"0\"\n"},
  });
  // The names come sorted, and each is bound.
  EXPECT_EQ(run("(setq l (atoms-family 1)) (equal l (acad_strlsort l))"
                " (vl-every '(lambda (s) (boundp (read s))) l)")
                .substr(run("(setq l (atoms-family 1))").size()),
            "T\nT\n");
}

TEST(LispVl, TraceShowsCallsAndResults) {
  check({
      {"(defun fact (n) (if (< n 2) 1 (* n (fact (1- n))))) (trace fact) (fact 3)"
       " (untrace fact) (fact 2)",
       "FACT\nFACT\nEntering (FACT 3)\n  Entering (FACT 2)\n    Entering (FACT 1)\n"
       "    Result:  1\n  Result:  2\nResult:  6\n6\nFACT\n2\n"},
      {"(defun f (a b) (list a b)) (trace car f) (f \"x\" 'y)",
       "F\nF\nEntering (F \"x\" Y)\nResult:  (\"x\" Y)\n(\"x\" Y)\n"},
      {"(defun g (x) x) (trace g) (defun g (x) (1+ x)) (g 1) (untrace g) (g 1)",
       "G\nG\nG\nEntering (G 1)\nResult:  2\n2\nG\n2\n"},
      {"(trace 1)", "; error: bad argument type: symbolp 1\n"},
      {"(trace)", "nil\n"},
  });
}

TEST(LispVl, CoreBehavioursProgramsRelyOn) {
  check({
      // = and /= take any values: numbers by value, strings by text, others by identity.
      {"(mapcar 'null (list 1 (= 3 \"3\") nil \"Steve\"))", "(nil T T nil)\n"},
      {"(= 'str 'STR) (= 'a 'b) (/= 'a 'b) (= \"a\" 'a) (= nil nil) (/= 1 \"1\")",
       "T\nnil\nT\nnil\nT\nT\n"},
      {"(= 1 1.0 1) (/= 1 2 1)", "T\nT\n"},
      {"(< 1 \"a\")", "; error: bad argument type: numberp: \"a\"\n"},
      // append copies all lists but the last, which must be proper.
      {"(append '(1 . 2) '(3))", "; error: bad argument type: listp (1 . 2)\n"},
      {"(append '(1) '(2 . 3))", "(1 2 . 3)\n"},
      // The first occurrence of a name wins among the locals.
      {"(defun h (a / a) a) (h 5)", "H\n5\n"},
      {"(inters '(0 0) '(2 2) '(0 2) '(2 0))", "(1.0 1.0)\n"},
      {"(inters '(0 0) '(0.5 0.5) '(0 2) '(2 0)) (inters '(0 0) '(0.5 0.5) '(0 2) '(2 0) nil)",
       "nil\n(1.0 1.0)\n"},
      {"(inters '(0 0) '(1 0) '(0 1) '(1 1) nil)", "nil\n"},
      {"(inters '(0 0 0) '(2 2 4) '(0 2 0) '(2 0 0))", "(1.0 1.0 2.0)\n"},
      {"(acad_strlsort '(\"b\" \"B\" \"a\"))", "(\"B\" \"a\" \"b\")\n"},
      {"(snvalid \"Walls 2\") (snvalid \"\") (snvalid \"a*b\") (snvalid \"a\\\\b\")",
       "T\nnil\nnil\nnil\n"},
      {"(snvalid \"x|y\") (snvalid \"x|y\" 1) (snvalid \"a\\tb\")", "nil\nT\nnil\n"},
      {"(textscr) (graphscr) (vl-bt)", "nil\nnil\nBacktrace:\nnil\n"},
      {"(acad_strlsort '(\"b\" 1))", "; error: bad argument type: stringp 1\n"},
      {"(setenv \"QV_TEST_SETTING\" \"on\") (getenv \"QV_TEST_SETTING\")"
       " (getenv \"QV_NOT_SET_ANYWHERE\")",
       "\"on\"\n\"on\"\nnil\n"},
      {"(defun-q dq (x) x) (defun-q-list-ref 'dq) (defun-q-list-set 'dq '((y) (* y 2)))"
       " (dq 4)",
       "DQ\n((X) X)\nDQ\n8\n"},
  });
}

class LispLoad : public WorkDirTest {};

TEST_F(LispLoad, OnFailureAndBackslashes) {
  mkdir("sub", 0755);
  write_bytes("sub/a.lsp", "(setq loaded 'yes)\r\n");
  check({
      {"(load \"sub\\\\a\") loaded", "YES\nYES\n"},
      {"(load \"sub\\\\a.lsp\" \"failed\")", "YES\n"},
      {"(load \"missing\" \"failed\")", "\"failed\"\n"},
      {"(load \"missing\" nil)", "nil\n"},
      {"(load \"missing\" (lambda () (setq why 'gone) 7)) why", "7\nGONE\n"},
      {"(defun fallback () 'fell) (load \"missing\" fallback)", "FALLBACK\nFELL\n"},
      {"(load \"missing\" 'fallback)", "FALLBACK\n"},
      {"(load \"missing\")", "; error: LOAD failed: \"missing\"\n"},
      {"(load \"sub\\\\missing\")", "; error: LOAD failed: \"sub\\\\missing\"\n"},
      {"(setq f (open \"sub\\\\b.txt\" \"w\")) (close f)", "#<FILE \"sub\\\\b.txt\">\nnil\n"},
      {"(findfile \"sub\\\\a.lsp\")", "\"sub/a.lsp\"\n"},
  });
  struct stat st;
  EXPECT_EQ(stat("sub/b.txt", &st), 0);
}

}  // namespace
