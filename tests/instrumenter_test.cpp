#include "instrument/instrumenter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/isa_paths.h"

namespace {

struct Case {
  const char *name;
  std::string source;
  std::string work;
};

// Source text (as read the Windows way) and the work file text it must give.
const Case kCases[] = {
    {"defun line with comment", "(defun c:hi (/ msg) (setq msg 1) (princ msg)) ; greet\n",
     "((: 1 defun) c:hi (/ msg) ((: 1 setq) msg 1) ((: 1 princ) msg)) \n"},
    {"lambda parameters unmarked", "(lambda (x) (* x 2))", "((: 1 lambda) (x) ((: 1 *) x 2))"},
    {"apostrophe quotes a list", "(setq lst '(a b c))", "((: 1 setq) lst '(a b c))"},
    {"quote token quotes its list", "(quote (f y))", "((: 1 quote) (f y))"},
    {"space after parenthesis", "( f x)", "( f x)"},
    {"head token ending its line", "(cond\n(a b))", "((: 1 cond)\n((: 2 a) b))"},
    {"line 7 and 8", "\n\n\n\n\n\n(cond\n(x))", "\n\n\n\n\n\n((: 7 cond)\n((: 8 x)))"},
    {"newline in string counts", "(princ \"a\nb\") (f)", "((: 1 princ) \"a\nb\") ((: 2 f))"},
    {"string content inert", "(f \"(g) ; 'x\" (h))", "((: 1 f) \"(g) ; 'x\" ((: 1 h)))"},
    {"escaped quote in string", "(f \"a\\\"(b)\" (g))", "((: 1 f) \"a\\\"(b)\" ((: 1 g)))"},
    {"escaped newline in string", "(f \"a\\\nb\")\n(g)", "((: 1 f) \"a\\\nb\")\n((: 3 g))"},
    {"comment removed, newline stays", "(f) ; (g)\n(h)", "((: 1 f)) \n((: 2 h))"},
    {"comment at end without newline", "(f) ; x", "((: 1 f)) "},
    {"leading token is marked", "foo\n", "(: 1 foo)\n"},
    {"last token without delimiter", "(a b", "((: 1 a) b"},
    {"last head token without delimiter", "(abc", "((: 1 abc)"},
    {"backslash last in string", "(f \"ab\\", "((: 1 f) \"ab\\"},
    {"source ends in string", "(f \"abc", "((: 1 f) \"abc"},
    {"empty source", "", ""},
    {"marker case follows source", "(DeFun f () nil)", "((: 1 DeFun) f () nil)"},
    {"LAMBDA upper case", "(LAMBDA (x) x)", "((: 1 LAMBDA) (x) x)"},
    {"defun prefix is no keyword", "(defunx (a) (b))", "((: 1 defunx) ((: 1 a)) ((: 1 b)))"},
    {"longer than keyword", "(quotes (a))", "((: 1 quotes) ((: 1 a)))"},
    {"quoted list of lists", "(f '((a b) c) (g))", "((: 1 f) '((a b) c) ((: 1 g)))"},
    {"quoted symbol", "(f 'a (g))", "((: 1 f) 'a ((: 1 g)))"},
    // The file's bytes: a carriage return before a line feed is the line's end, and not in
    // the work text (written out, every line ends in carriage return + line feed again).
    {"carriage return is a token byte", "(f\r x)", "((: 1 f\r) x)"},
    {"carriage return before line feed ends a token", "(defun\r\nf (a)\r\n (g))\r\n",
     "((: 1 defun)\nf (a)\n ((: 3 g)))\n"},
    {"carriage returns before line feeds in strings and comments",
     "(f \"a\r\nb\\\r\n\" ; c\r\n;| d\r\n|;(g\r\r\n", "((: 1 f) \"a\nb\\\n\" \n\n((: 5 g\r)\n"},
    {"carriage return last is kept", "(f)\r", "((: 1 f))\r"},
    {"tab and comma are delimiter/token", "(f\t,a)", "((: 1 f)\t,a)"},
    {"string directly after paren ends head", "(\"s\" g)", "(\"s\" g)"},
    {"nul byte is data", std::string("(f\0g x)", 7), std::string("((: 1 f\0g) x)", 13)},
    {"defun name then params", "(defun f (a b) (g a))", "((: 1 defun) f (a b) ((: 1 g) a))"},
    // A quote covers exactly the datum after it: a name, a string, a number or a whole list,
    // quotes inside it included; the call after it is marked.
    {"quoted name before a closing parenthesis", "(setq m 'fast) (g x)",
     "((: 1 setq) m 'fast) ((: 1 g) x)"},
    {"quoted name ends a test", "(if (eq (type x) 'STR) (f))",
     "((: 1 if) ((: 1 eq) ((: 1 type) x) 'STR) ((: 1 f)))"},
    {"quote form of a name", "(setq a (quote b)) (c)\n(d e)(h)",
     "((: 1 setq) a ((: 1 quote) b)) ((: 1 c))\n((: 2 d) e)((: 2 h))"},
    {"quoted list ends at its last name", "(foo '(a b) (bar))", "((: 1 foo) '(a b) ((: 1 bar)))"},
    {"quoted list ending in a sublist", "(foo '(a (b)) (bar) (baz))",
     "((: 1 foo) '(a (b)) ((: 1 bar)) ((: 1 baz)))"},
    {"quote inside quoted data", "(f '(a 'b (c d)) (g))", "((: 1 f) '(a 'b (c d)) ((: 1 g)))"},
    {"quote of a quote", "(f ''a (g))", "((: 1 f) ''a ((: 1 g)))"},
    {"quoted string and list ending in a string", "(f '\"s\" (g) '(a \"t\") (h))",
     "((: 1 f) '\"s\" ((: 1 g)) '(a \"t\") ((: 1 h)))"},
    {"quoted number", "(f '12 (g))", "((: 1 f) '12 ((: 1 g)))"},
    {"blank, newline and comment before the datum", "(f ' ; c\n (a (b)) (g))",
     "((: 1 f) ' \n (a (b)) ((: 2 g)))"},
    {"quote with nothing after it", "(list ') (g)", "((: 1 list) ') ((: 1 g))"},
    {"quote form of a list over lines", "(quote\n (f (g)))\n(h)",
     "((: 1 quote)\n (f (g)))\n((: 3 h))"},
    {"QUOTE as a name quotes nothing", "(mapcar 'quote l) (g)",
     "((: 1 mapcar) 'quote l) ((: 1 g))"},
    {"quoted lambda stays unmarked", "(mapcar '(lambda (x) (g x)) l) (h)",
     "((: 1 mapcar) '(lambda (x) (g x)) l) ((: 1 h))"},
    // The parameter list is the first list after the name of DEFUN and DEFUN-Q, the first
    // after LAMBDA: nothing in it is marked, and the body's first call is.
    {"empty parameter list", "(defun f ()\n  (g)\n  (h))",
     "((: 1 defun) f ()\n  ((: 2 g))\n  ((: 3 h)))"},
    {"parameter list of locals only", "(defun c:x ( / a b) (g))",
     "((: 1 defun) c:x ( / a b) ((: 1 g)))"},
    {"parameter list over lines with a comment", "(defun f\n  (x ; first\n   / y)\n  (g x))",
     "((: 1 defun) f\n  (x \n   / y)\n  ((: 4 g) x))"},
    {"defun-q like defun, any case", "(defun-q f (x) (g)) (DEFUN-Q h () (k))",
     "((: 1 defun-q) f (x) ((: 1 g))) ((: 1 DEFUN-Q) h () ((: 1 k)))"},
    {"lambda with no parameters", "(lambda () (g))", "((: 1 lambda) () ((: 1 g)))"},
    {"nil for the parameter list", "(defun f nil (g))", "((: 1 defun) f nil ((: 1 g)))"},
    {"no blanks around the parameter list", "(defun f(x)(g x))", "((: 1 defun) f(x)((: 1 g) x))"},
    {"form ends before a parameter list", "(defun)(g)(lambda)(h)",
     "((: 1 defun))((: 1 g))((: 1 lambda))((: 1 h))"},
    {"nested lists in a parameter list", "(defun f ((a) b) (g))",
     "((: 1 defun) f ((a) b) ((: 1 g)))"},
    {"quoted defun marks nothing", "(f '(defun g () (h))) (k)",
     "((: 1 f) '(defun g () (h))) ((: 1 k))"},
    // Inline comments: ";|" up to the next "|;", dropped but for their newlines.
    {"inline comment in a parameter list", "(defun c:2 (/ ;|ent|; name size) (princ))",
     "((: 1 defun) c:2 (/  name size) ((: 1 princ)))"},
    {"inline comment over lines keeps them", "(setq a 1) ;| note (f)\n(g) |; (h)\n(k)",
     "((: 1 setq) a 1) \n ((: 2 h))\n((: 3 k))"},
    {"inline comment never closed", "(f) ;| (g)\n(h)", "((: 1 f)) \n"},
    {"inline comment opener in a string is text", "(f \";| (g)\") (h)",
     "((: 1 f) \";| (g)\") ((: 1 h))"},
    {"bar after two semicolons is a line comment", ";;| x\n(f)", "\n((: 2 f))"},
    {"inline comment between paren and name", "(;|c|;f x)", "(f x)"},
    {"inline comment separates tokens", "(f;|c|;g)", "((: 1 f)g)"},
    {"inline comment closes at the first bar-semicolon", "(f) ;|a||;(g) ;|;(h)|;(k)",
     "((: 1 f)) ((: 1 g)) ((: 1 k))"},
    {"inline comment in quoted data", "(f '(a ;|x|; b) (g))", "((: 1 f) '(a  b) ((: 1 g)))"},
    {"inline comment among long lines",
     "(setq a 1)" + std::string(70, ' ') + ";|\n(x)\n|;" + std::string(70, ' ') + "(g)\n",
     "((: 1 setq) a 1)" + std::string(70, ' ') + "\n\n" + std::string(70, ' ') + "((: 3 g))\n"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class InstrumenterCases : public ::testing::TestWithParam<Case> {};

TEST_P(InstrumenterCases, WholeText) {
  qv_test::on_each_path(
      [&] { EXPECT_EQ(qv::instrument_text(GetParam().source), GetParam().work); });
}

// The same bytes whatever the pieces the input arrives in.
TEST_P(InstrumenterCases, BytePieces) {
  qv_test::on_each_path([&] {
    qv::Instrumenter state;
    qv::instrument_begin(state);
    std::string out;
    for (char c : GetParam().source) qv::instrument_feed(state, std::string_view(&c, 1), out);
    qv::instrument_end(state, out);
    EXPECT_EQ(out, GetParam().work);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, InstrumenterCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                           std::string name;
                           for (const char *p = param.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(Instrumenter, LongTokensAreWrittenWhole) {
  std::string name(100000, 'x');
  EXPECT_EQ(qv::instrument_text("(" + name + " " + name + ")"),
            "((: 1 " + name + ") " + name + ")");
}

TEST(Instrumenter, QuotingDeeperThan127Levels) {
  // 256 levels down the quoted data is still quoted: a depth that wraps at 8 bits would
  // read 0 there, end the quoting and mark (g).
  std::string quoted = "'" + std::string(256, '(') + "a (g)" + std::string(256, ')');
  EXPECT_EQ(qv::instrument_text(quoted), quoted);
}

TEST(Instrumenter, EachConversionStartsFresh) {
  qv::Instrumenter state;
  qv::instrument_begin(state);
  std::string out;
  qv::instrument_feed(state, "(defun\n'(\"abc", out);  // leaves flags, quoting, a string open
  out.clear();
  qv::instrument_begin(state);
  qv::instrument_feed(state, "(f)", out);
  qv::instrument_end(state, out);
  EXPECT_EQ(out, "((: 1 f))");
}

}  // namespace
