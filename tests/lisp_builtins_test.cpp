// The core built-ins: one table of expressions per area, with their values or errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/lisp/builtins.h"
#include "tests/lisp_fixture.h"
#include "tests/work_dir_test.h"

namespace {

using lisp_test::run;

using lisp_test::Case;
using lisp_test::check;

TEST(LispBuiltins, Lists) {
  check({
      {"(car '(1 2 3))", "1"},
      {"(cdr '(1 2 3))", "(2 3)"},
      {"(cadr '(1 2 3))", "2"},
      {"(caddr '(1 2 3))", "3"},
      {"(cadddr '(1 2 3 4))", "4"},
      {"(cddddr '(1 2 3 4 5))", "(5)"},
      {"(caar '((a b) c))", "A"},
      {"(cdar '((a b) c))", "(B)"},
      {"(caadr '(x (y z)))", "Y"},
      {"(car nil)", "nil"},
      {"(car \"a\")", "; error: bad argument type: consp \"a\""},
      {"(cons 1 '(2))", "(1 2)"},
      {"(cons 1 2)", "(1 . 2)"},
      {"(list 1 \"a\" 'b nil)", "(1 \"a\" B nil)"},
      {"(list)", "nil"},
      {"(append '(1 2) nil '(3) '(4 5))", "(1 2 3 4 5)"},
      {"(append '(1) 2)", "; error: bad argument type: listp 2"},
      {"(reverse '(1 2 3))", "(3 2 1)"},
      {"(length '(a b c))", "3"},
      {"(length nil)", "0"},
      {"(length 5)", "; error: bad argument type: listp 5"},
      {"(nth 1 '(a b c))", "B"},
      {"(nth 5 '(a b c))", "nil"},
      {"(nth -1 '(a b c))", "nil"},
      {"(member 'c '(a b c d))", "(C D)"},
      {"(member \"b\" '(\"a\" \"b\"))", "(\"b\")"},
      {"(member 'x '(a b))", "nil"},
      {"(assoc 8 '((0 . \"LINE\") (8 . \"0\")))", "(8 . \"0\")"},
      {"(assoc 'z '((a 1)))", "nil"},
      {"(last '(1 2 3))", "3"},
      {"(last nil)", "nil"},
      {"(subst 'x 'a '(a b (a c) . a))", "(X B (X C) . X)"},
      {"(subst '(1) 2 '(2 3))", "((1) 3)"},
      {"(mapcar '1+ '(1 2 3))", "(2 3 4)"},
      {"(mapcar '+ '(1 2 3) '(10 20))", "(11 22)"},
      {"(mapcar '(lambda (x) (* x x)) '(1 2 3))", "(1 4 9)"},
      {"(mapcar (function (lambda (x) (list x))) '(a b))", "((A) (B))"},
      {"(mapcar 'car '(1))", "; error: bad argument type: consp 1"},
      {"(apply '+ '(1 2 3))", "6"},
      {"(apply 'max '(4 9 2))", "9"},
      {"(apply '(lambda (a b) (- a b)) '(10 3))", "7"},
      {"(apply 'nosuch '(1))", "; error: no function definition: NOSUCH"},
  });
}

TEST(LispBuiltins, Numbers) {
  check({
      {"(+ 1 2 3)", "6"},
      {"(+ 1 2.5)", "3.5"},
      {"(+)", "0"},
      {"(+ 2147483647 1)", "-2147483648"},
      {"(* 65536 65536)", "0"},
      {"(- 10 4 1)", "5"},
      {"(- 5)", "-5"},
      // Integer arithmetic wraps around at 32 bits, as the host's reference describes it.
      {"(+ 2147483646 3)", "-2147483647"},
      {"(+ 2147483648 2) (- -2147483648 1)", "2.14748e+009\n-2.14748e+009"},
      {"(- (- -2147483647 1))", "-2147483648"},
      {"(* 2147483647 2)", "-2"},
      {"(1+ 2147483647)", "-2147483648"},
      {"(*)", "0"},
      {"(rem)", "0"},
      {"(* 2 3.0)", "6.0"},
      {"(/ 7 2)", "3"},
      {"(/ -7 2)", "-3"},
      {"(/ 7 2.0)", "3.5"},
      {"(/ 7)", "7"},
      {"(/ 1 0)", "; error: divide by zero"},
      {"(/ 1.0 0)", "; error: divide by zero"},
      {"(rem 7 3)", "1"},
      {"(rem -7 3)", "-1"},
      {"(rem 7.5 2)", "1.5"},
      {"(rem 1 0)", "; error: divide by zero"},
      {"(+ 1 nil)", "; error: bad argument type: numberp: nil"},
      {"(+ 1 \"2\")", "; error: bad argument type: numberp: \"2\""},
      {"(1+ 5)", "6"},
      {"(1- 5.5)", "4.5"},
      {"(abs -3)", "3"},
      {"(abs -2.5)", "2.5"},
      {"(min 3 1 2)", "1"},
      {"(min 3 1.0)", "1.0"},
      {"(max 3 9 2)", "9"},
      {"(fix 3.7)", "3"},
      {"(fix -3.7)", "-3"},
      {"(float 2)", "2.0"},
      {"(sqrt 16)", "4.0"},
      {"(sqrt -1)", "; error: function undefined for argument: -1"},
      {"(expt 2 10)", "1024"},
      {"(expt 2 -1)", "0"},
      {"(expt 2.0 0.5)", "1.41421"},
      {"(exp 0)", "1.0"},
      {"(log 1)", "0.0"},
      {"(log 0)", "; error: function undefined for argument: 0"},
      {"(sin 0)", "0.0"},
      {"(cos 0)", "1.0"},
      {"(atan 1)", "0.785398"},
      {"(atan 1 -1)", "2.35619"},
      {"pi", "3.14159"},
      {"(gcd 12 18)", "6"},
      {"(logand 12 10)", "8"},
      {"(logior 12 10)", "14"},
      {"(lsh 1 4)", "16"},
      {"(lsh 16 -2)", "4"},
      {"(lsh -1 -28)", "15"},
      {"(~ 5)", "-6"},
      {"(boole 1 12 10)", "8"},
      {"(boole 6 12 10)", "6"},
      {"(boole 7 12 10 1)", "15"},
      {"(boole 8 0 0)", "-1"},
      {"(= 1 1.0)", "T"},
      {"(= 1 1 2)", "nil"},
      {"(= \"a\" \"a\")", "T"},
      {"(/= 1 2)", "T"},
      {"(< 1 2 3)", "T"},
      {"(< 1 3 2)", "nil"},
      {"(> 3 2 1)", "T"},
      {"(<= 1 1 2)", "T"},
      {"(>= 2 2 3)", "nil"},
      {"(< \"abc\" \"abd\")", "T"},
      {"(< 1 \"a\")", "; error: bad argument type: numberp: \"a\""},
      {"(zerop 0.0)", "T"},
      {"(minusp -1)", "T"},
      {"(numberp 'a)", "nil"},
      {"(distance '(0 0) '(3 4))", "5.0"},
      {"(angle '(0 0) '(0 1))", "1.5708"},
      {"(polar '(1 1) 0 2)", "(3.0 1.0)"},
  });
}

TEST(LispBuiltins, Strings) {
  check({
      {"(strcat \"ab\" \"\" \"cd\")", "\"abcd\""},
      {"(strcat)", "\"\""},
      {"(strcat \"a\" 1)", "; error: bad argument type: stringp 1"},
      {"(strlen \"hello\")", "5"},
      {"(strlen \"ab\" \"c\")", "3"},
      {"(substr \"hello\" 2 3)", "\"ell\""},
      {"(substr \"hello\" 2)", "\"ello\""},
      {"(substr \"hello\" 9)", "\"\""},
      {"(strcase \"Hello\")", "\"HELLO\""},
      {"(strcase \"Hello\" T)", "\"hello\""},
      {"(ascii \"A\")", "65"},
      {"(ascii \"\")", "0"},
      {"(chr 65)", "\"A\""},
      {"(atoi \"42abc\")", "42"},
      {"(atoi \"x\")", "0"},
      {"(atof \"1.5e2\")", "150.0"},
      {"(atof \"x\")", "0.0"},
      {"(itoa -12)", "\"-12\""},
      {"(rtos 3.14159)", "\"3.1416\""},
      {"(rtos 2 2 2)", "\"2.00\""},
      {"(rtos 1234.5 1 3)", "\"1.234E+03\""},
      {"(rtos -0.00001 2 2)", "\"0.00\""},
      {"(distof \"1.25\")", "1.25"},
      {"(distof \"abc\")", "nil"},
      {"(read \"(a . 1)\")", "(A . 1)"},
      {"(read \"\")", "nil"},
      // Plain names: a symbol in upper case, nil for any case of NIL, one token only.
      {"(read \"qv:h12\")", "QV:H12"},
      {"(read \"Nil\")", "nil"},
      {"(read \"nils\")", "NILS"},
      {"(read \"a_b c\")", "A_B"},
      {"(read \"12ab\")", "12AB"},
      {"(read \"1e3\")", "1000.0"},
      {"(read \"(a\")", "; error: malformed list on input"},
      {"(wcmatch \"Name\" \"N*\")", "T"},
      {"(wcmatch \"Name\" \"n*\")", "nil"},
      {"(wcmatch \"A12\" \"@##\")", "T"},
      {"(wcmatch \"A1B\" \"@##\")", "nil"},
      {"(wcmatch \"a-b\" \"?.?\")", "T"},
      {"(wcmatch \"LAYER1\" \"WALL*,LAYER#\")", "T"},
      {"(wcmatch \"LAYER1\" \"~LAYER*\")", "nil"},
      {"(wcmatch \"cat\" \"[bc]at\")", "T"},
      {"(wcmatch \"rat\" \"[~bc]at\")", "T"},
      {"(wcmatch \"q7\" \"[a-z][0-9]\")", "T"},
      {"(wcmatch \"a,b\" \"a`,b\")", "T"},
      {"(wcmatch \"a*\" \"a`*\")", "T"},
      {"(wcmatch \"ab\" \"a`*\")", "nil"},
      {"(wcmatch \"\" \"*\")", "T"},
      {"(wcmatch \"x\" \"[x\")", "nil"},
  });
}

TEST(LispBuiltins, PredicatesAndEvaluation) {
  check({
      {"(null nil)", "T"},
      {"(not 1)", "nil"},
      {"(atom 'a)", "T"},
      {"(atom '(1))", "nil"},
      {"(listp nil)", "T"},
      {"(eq 'a 'A)", "T"},
      {"(eq \"a\" \"a\")", "nil"},
      {"(equal \"a\" \"a\")", "T"},
      {"(equal '(1 (2 \"x\")) '(1 (2 \"x\")))", "T"},
      {"(equal 1.0 1.05 0.1)", "T"},
      {"(equal 1 1.0)", "T"},
      {"(boundp 'car)", "T"},
      {"(boundp 'undefined-thing)", "nil"},
      {"(type 1)", "INT"},
      {"(type 1.5)", "REAL"},
      {"(type \"s\")", "STR"},
      {"(type 'a)", "SYM"},
      {"(type '(1))", "LIST"},
      {"(type car)", "SUBR"},
      {"(type if)", "SUBR"},
      {"(type nil)", "nil"},
      {"(eval '(+ 1 2))", "3"},
      {"(eval 'pi)", "3.14159"},
      {"(set 'v 5)", "5"},
      {"(set \"v\" 5)", "; error: bad argument type: symbolp \"v\""},
      {"(vl-load-com)", "nil"},
  });
}

TEST(LispBuiltins, Output) {
  EXPECT_EQ(run("(princ \"a\\nb\") (prin1 \"a\\nb\") (print 'x) (prompt \"p\") (terpri) (princ)"),
            "a\nb\n\"a\\nb\"\n\"a\\nb\"\n\"a\\nb\"\n\nX \nX\np\nnil\n\nnil\n");
  EXPECT_EQ(run("(princ 1.5) (prin1 '(1 \"s\"))"), "1.5\n1.5\n(1 \"s\")\n(1 \"s\")\n");
}

class LispFiles : public WorkDirTest {};

TEST_F(LispFiles, TextFilesTheWindowsWay) {
  EXPECT_EQ(run("(setq f (open \"out.txt\" \"w\")) (write-line \"one\" f) (princ \"two\\n\" f)"
                " (write-char 51 f) (close f) (close f)"),
            "#<FILE \"out.txt\">\n\"one\"\n\"two\\n\"\n51\nnil\n"
            "; error: bad argument type: streamp #<FILE \"out.txt\">\n");
  EXPECT_EQ(read_bytes("out.txt"), "one\r\ntwo\r\n3");
  write_bytes("in.txt",
              "a\r\nb\n\rc\r\n\x1a"
              "after");
  EXPECT_EQ(run("(setq f (open \"in.txt\" \"r\")) (read-line f) (read-char f) (read-char f)"
                " (read-line f) (read-line f) (read-line f) (close f)"),
            "#<FILE \"in.txt\">\n\"a\"\n98\n10\n\"\\rc\"\nnil\nnil\nnil\n");
  EXPECT_EQ(run("(open \"missing/x.txt\" \"r\") (open \"a.txt\" \"q\")"),
            "nil\n; error: bad argument value: \"q\"\n");
  EXPECT_EQ(run("(setq f (open \"a.txt\" \"a\")) (write-line \"x\" f) (close f)"
                " (setq f (open \"a.txt\" \"r\")) (write-line \"y\" f)"),
            "#<FILE \"a.txt\">\n\"x\"\nnil\n#<FILE \"a.txt\">\n"
            "; error: bad argument type: streamp #<FILE \"a.txt\">\n");
}

TEST(LispBuiltins, ConsoleInput) {
  std::vector<std::string> answers;
  std::vector<std::string> prompts;
  auto setup = [&](lisp::Interp &in) {
    in.env().read_line = [&](const std::string &prompt, std::string *line) {
      prompts.push_back(prompt);
      if (answers.empty()) return lisp::Environment::Line::kEnd;
      *line = answers.front();
      answers.erase(answers.begin());
      return lisp::Environment::Line::kRead;
    };
  };
  answers = {"two words", "two words", "x", "40000", "12", "", "1.5e1", "abc"};
  EXPECT_EQ(run("(getstring \"Name: \") (getstring T \"Name: \") (getint \"N: \") (getint)"
                " (getreal) (getreal)",
                setup),
            "\"two\"\n\"two words\"\nRequires an integer between -32768 and 32767.\n"
            "Requires an integer between -32768 and 32767.\n12\nnil\n15.0\n"
            "Requires numeric value.\n; error: Function cancelled\n");
  EXPECT_EQ(prompts,
            (std::vector<std::string>{"Name: ", "Name: ", "N: ", "N: ", "N: ", "", "", "", ""}));
  // initget: keywords by their capitals or whole, refused empty, zero and negative answers.
  answers = {"maybe", "y", "", "-3", "0", "nO", "4", "ex", "x", "lty", "l", "EXIT"};
  EXPECT_EQ(run("(initget \"Yes No\") (getkword \"Go? \") (initget 7 \"No\") (getint)"
                " (initget 1 \"eXit\") (getreal) (initget \"eXit\") (getkword)"
                " (initget \"LType eXit\") (getkword) (getkword)",
                setup),
            "nil\nInvalid option keyword.\n\"Yes\"\nnil\nRequires a value.\n"
            "Value must be positive.\nValue must be nonzero.\n\"No\"\nnil\n4.0\nnil\n"
            "Invalid option keyword.\n\"eXit\"\nnil\n\"LType\"\nInvalid option keyword.\n"
            "Invalid option keyword.\n; error: Function cancelled\n");
}

TEST(LispBuiltins, EveryNameIsDefined) {
  std::vector<std::string> names = lisp::builtin_names();
  EXPECT_GT(names.size(), 100u);
  std::string text;
  for (const std::string &name : names) text += "(boundp '" + name + ")";
  std::string expected;
  for (std::size_t i = 0; i < names.size(); ++i) expected += "T\n";
  EXPECT_EQ(run(text), expected);
}

}  // namespace
