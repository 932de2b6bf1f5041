#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/culprit.h"

namespace {

struct Case {
  const char *name;
  std::string source;
  std::string found;  // each diagnostic as "SEVERITY LINE:COLUMN", severity e, w or n
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string brief(const std::vector<qv::Diagnostic> &found) {
  std::string text;
  for (const qv::Diagnostic &d : found) {
    if (!text.empty()) text += ' ';
    text += d.severity == qv::Diagnostic::Severity::kError     ? "e "
            : d.severity == qv::Diagnostic::Severity::kWarning ? "w "
                                                               : "n ";
    text += std::to_string(d.line) + ":" + std::to_string(d.column);
  }
  return text;
}

// Broken snippets, each with the culprit first: where the mistake was made.
const Case kCases[] = {
    {"balanced", "(defun f (a)\n  (g a \"(\") ; )\n  ;| ( |;\n)\n", ""},
    {"missing close at the end of a line",
     "(defun f ()\n  (setq a (g b)\n  (h a))\n\n(defun k ()\n  (m))\n", "e 2:16 n 2:3"},
    {"missing close at the end of a form, before a comment",
     "(defun f ()\n  (g)) ; done\n\n(defun k ()\n  (m) ; note\n\n;; next\n(defun n ()\n  (p))\n",
     "e 5:6 n 4:1"},
    {"missing close mid-line", "(defun f ()\n  (if (= a 1\n    (g))\n  (h))\n", "e 2:13 n 2:7"},
    {"close too many at the end of a line", "(defun f ()\n  (setq a 1))\n  (setq b 2)\n  (g))\n",
     "e 2:13 n 3:3"},
    {"close too many closing a block early",
     "(defun f ()\n  (if a\n    (progn\n      (g))\n      (h))\n    (k)))\n", "e 4:10 n 5:7"},
    {"open missing on a line that the next lines indent under",
     "(defun f ()\n  (setq a 1)\n  if a\n    (g)\n    (h))\n  (k))\n", "e 3:3 n 4:5"},
    {"open missing in a form on one line, before a function's name",
     "(defun f ()\n  (setq a 1)\n  princ a)\n  (k))\n", "e 3:3"},
    {"open missing in a form on one line, before a variable",
     "(defun f ()\n  (setq a 1)\n  foo a)\n  (k))\n", "e 3:8 n 4:3"},
    {"open missing on a top-level form", "defun f ()\n  (g)\n  (h))\n", "e 1:1 n 2:3"},
    {"closing parens on their own lines: one too many",
     "(defun f ()\n  (setq a 1\n        b 2))\n  )\n  (g)\n)\n", "e 3:13 n 4:3"},
    {"closing parens on their own lines: one deleted",
     "(defun f ()\n  (if a\n    (progn\n      (g)\n    \n  )\n)\n", "e 5:5 n 3:5"},
    {"closing parens on their own lines under the body: one deleted",
     "(defun f ()\n  (if a\n    (g)\n    )\n  (if b\n    (g)\n    )\n  (if c\n    (g)\n    )\n"
     "  (while a\n    (setq b (h b)\n    )\n  b\n  )\n",
     "e 12:18 n 12:5"},
    {"one ')' under the body is no style yet",
     "(defun f (/\n          a\n          )\n  (if a\n    (g)\n  )\n  (h (k)\n  (m))\n",
     "e 7:9 n 7:3"},
    {"a clause's test that lacks its ')', the clause closed under its line",
     "(defun f (a)\n  (cond\n    ((= a (g 1)\n      (h a)\n    )\n    (t\n      (k)\n    )\n  "
     ")\n)\n",
     "e 3:16 n 3:6"},
    {"a call on one word that ends its line holds the lines indented from that line",
     "(setq x (foo\n  (g a)\n  (h a))\n\n(defun k ()\n  (m))\n", "e 3:9 n 1:1"},
    {"but the list of arguments of a definition does not",
     "(defun f (a\n  (g a)\n  (h a))\n\n(defun k ()\n  (m))\n", "e 1:12 n 1:10"},
    {"a lone ')' of a top-level form lost: its blank line, once the file shows its style",
     "(defun f (a)\n  (g a)\n\n(defun k ()\n  (if a\n    (m)\n  )\n)\n(defun n ()\n  (p)\n)\n",
     "e 3:1 n 1:1"},
    {"a ')' lost inside a line whose next line has the same indentation",
     "(defun split (s n / return)\n  (while (> (strlen s) n)\n    (setq return (cons (substr s 1 "
     "(1- n) return))\n    (setq s (substr s n)))\n  (reverse (cons s return)))\n",
     "e 3:51 n 3:5"},
    {"a '(' lost at the start of a line, so that its ')' closes the form around it",
     "(defun total (lst / x)\n  (if lst\n    (progn\n      set x (apply (quote +) lst))\n"
     "      (princ x)))\n  x)\n",
     "e 4:7"},
    {"comment lines between a lost ')' and the next code",
     "(defun total (lst / x)\n  (if lst\n    (progn\n      (princ x)\n      ;; shown\n"
     "      ;; to the user\n  x)\n",
     "e 4:16 n 2:3"},
    {"tabs two columns wide among spaces: the form read again with that width",
     "(defun f (a)\n  (if a\n    (g a))\n\t(h a)\n  (k a))\n  (m a)\n  (q a))\n", "e 5:8 n 6:3"},
    {"tabs", "(defun f ()\n\t(if a\n\t\t(g)\n\t(h))\n", "e 3:6 n 2:2"},
    {"clause bodies indented under their test",
     "(defun f ()\n  (cond\n    ((= a 1)\n        (g))\n    (t\n        (h))\n  (k))\n",
     "e 6:13 n 2:3"},
    {"string that swallows code, never closed",
     "(defun f ()\n  (princ \"a)\n  (g))\n(defun k ()\n  (m))\n", "e 2:10 n 3:3 e 1:1"},
    {"string that swallows code, quotes pair up later",
     "(defun f ()\n  (princ \"a)\n  (g \"b\"))\n", "w 2:10 n 3:3 e 3:8 e 1:1"},
    {"string that swallows code before repairs that explain the rest",
     "(defun f (k)\n  (strcat (if a a \"x.lsp) \":\" (itoa k)))\n\n(defun g (k) (princ (strcat "
     "(f k) \"\\n\")))\n\n(defun h (m)\n  (princ (strcat \"; error: \" m \"\\n\"))\n  (princ))\n",
     "w 2:29 n 4:1 e 1:1"},
    {"string that swallows code and ends before blanks and a word",
     "(defun f (a)\n  (if (= a x\")\n    (princ \" not x\"))\n  (g))\n",
     "w 2:13 n 3:5 e 3:19 e 1:1"},
    {"string over lines that ends right before a word",
     "(defun f ()\n  (command \"_A\" _B\" \"_C\"\n           \"_D\")\n  (g))\n",
     "w 2:24 n 3:12 e 3:15 e 1:1"},
    {"string over lines that ends before a parenthesis is text",
     "(defun f ()\n  (princ \"two\nlines\")\n  (g)\n", "e 4:6 n 1:1"},
    {"flat code: the plain facts", "(defun f ()\n(g)\n(h)\n", "e 1:1 n 2:1"},
    {"one line: the plain facts", "(a (b)) (c)) (d (e)\n", "e 1:12 e 1:14"},
    {"column-1 forms inside an open one: the line before the deeper one, then the plain facts",
     "(a\n(b\n(c\n", "e 2:3 n 3:1 e 1:1 n 2:1 n 3:1"},
    {"code without indentation: the end of the last line at the level of the form's lines",
     "(defun f ()\n(setq a 1)\n(setq b (g 2)\n(setq c 3)\n)\n", "e 3:14 n 4:1 e 1:1 n 2:1"},
    {"a line that begins outside every form, closed by a ')', lacks its '('", "(a)\nb c)\n(d)\n",
     "e 2:1 n 2:4"},
    {"an inline comment never closed comes first", "(defun f ()\n  ;| note\n  (g))\n",
     "e 2:3 e 1:1"},
    {"a repair that the text undoes is no suspect",
     "(defun f ()\n  (a)\n    (b)\n  (c))\n(defun g ()\n  (e)\n", "e 6:6 n 5:1"},
    {"a line that alone stands too far left is no suspect",
     "(defun f (/ ss)\n  (while a\n  (setq ss (g))\n    (if ss\n      (h ss))\n    (k ss))\n  "
     "(m)\n",
     "e 7:6 n 1:1"},
    {"a line in the first column starts a top-level form",
     "(defun f (/ ss)\n(setq ss (g))\n  (if ss\n    (h ss))\n  (k ss)\n  (m)\n", "e 1:16 n 1:1"},
    {"a form ended by indentation that the parentheses go on closing is no suspect",
     "(setq pts (quote (\n(0 0)\n(1 1)\n)))\n(defun f ()\n  (g)\n  (h)\n(defun k ()\n  (m))\n",
     "e 7:6 n 5:1"},
    {"missing close on the last line", "(defun f ()\n  (g)\n  (h)\n\n", "e 3:6 n 1:1"},
    {"inline comment never closed", "(a)\n  ;| (b\n", "e 2:3"},
    {"string never closed without code in it", "(a \"x\n  y)\n", "e 1:4 e 1:1"},
};

class CulpritCases : public ::testing::TestWithParam<Case> {};

TEST_P(CulpritCases, WholeText) {
  EXPECT_EQ(brief(qv::culprit_check(GetParam().source)), GetParam().found);
}

TEST_P(CulpritCases, BytePieces) {
  auto state = std::make_unique<qv::CulpritScanner>();
  qv::culprit_begin(*state);
  for (char c : GetParam().source) qv::culprit_feed(*state, std::string_view(&c, 1));
  std::vector<qv::Diagnostic> found;
  qv::culprit_end(*state, found);
  EXPECT_EQ(brief(found), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Cases, CulpritCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                           std::string name;
                           for (const char *p = param.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// The words of each kind of suspect, and of the plain facts.
TEST(Culprit, Messages) {
  struct Message {
    std::string source;
    std::vector<std::string> messages;
  };
  const Message cases[] = {
      {"(a\n  (b c)\n(d)\n",
       {"missing ')': the form opened on line 1 is still open at line 3, which its indentation "
        "puts outside the form",
        "the form left open starts here"}},
      {"(f\n  (a)\n  (b)",
       {"missing ')': the form opened on line 1 is still open at the end of the file",
        "the form left open starts here"}},
      {"(f\n  (a))\n  (b))\n",
       {"this ')' closes the form opened on line 1 too early",
        "the indentation here says the form goes on"}},
      {"(f\n  (a)\n  b\n    (c)))\n",
       {"missing '(': the next line is indented as if this line opened a form",
        "indented deeper here"}},
      {"(a \"b)\n  (c))\n",
       {"string never closed: it runs on over lines of code",
        "this line inside the string looks like code", "'(' never closed (1 open at end of file)"}},
      {"(a \"b)\n  (c \"d\"))\n",
       {"string runs over lines into what looks like code: a '\"' may be missing",
        "this line inside the string looks like code", "string never closed",
        "'(' never closed (1 open at end of file)"}},
      {"(a \"b\nc\"d\n",
       {"string runs over lines and ends right before a word: a '\"' may be missing",
        "the string ends here: its quotes pair up wrongly",
        "'(' never closed (1 open at end of file)"}},
      {"(a ;|", {"inline comment never closed", "'(' never closed (1 open at end of file)"}},
      {"(a)\nb c)\n",
       {"missing '(': this line starts outside every form, and the ')' on line 2 has nothing "
        "open",
        "')' with nothing open"}},
      {"(f\n(a)\n(b (c)\n(d)\n",
       {"missing ')': line 4 starts in column 1 one level deeper than this line",
        "this line starts one level deeper", "'(' never closed (2 open at end of file)",
        "'(' in column 1 inside an open form: the form above probably lacks a ')'",
        "'(' in column 1 inside an open form: the form above probably lacks a ')'"}},
      {"(a (b)) (c))", {"')' with nothing open"}},
      {"(defun f ()\n  (setq a 1)\n  princ a)\n  (k))\n",
       {"missing '(' before princ: a line inside a form starts with a function's name"}},
  };
  for (const Message &c : cases) {
    std::vector<std::string> messages;
    for (const qv::Diagnostic &d : qv::culprit_check(c.source)) messages.push_back(d.message);
    EXPECT_EQ(messages, c.messages) << c.source;
  }
}

// More ')' with nothing open than are kept: the last kept one carries a note with the rest.
TEST(Culprit, StraysAreBounded) {
  std::string text(qv::kCulpritStrays + 5, ')');
  std::vector<qv::Diagnostic> found = qv::culprit_check(text);
  ASSERT_EQ(found.size(), qv::kCulpritStrays + 1);
  EXPECT_EQ(found.back().severity, qv::Diagnostic::Severity::kNote);
  EXPECT_EQ(found.back().message, "5 more ')' with nothing open follow");
}

// Forms nested deeper than kept turn the indentation off: the plain facts remain, exact.
TEST(Culprit, DeepNestingFallsBackToThePlainFacts) {
  std::string text(qv::kCulpritDepth + 10, '(');
  text += "\n  (a)\n(b)\n";
  EXPECT_EQ(brief(qv::culprit_check(text)), "e 1:1 n 3:1");
}

// Real code in real styles (../shared/corpus, read where it lies): a mistake made in one of
// its files is named where it was made.
TEST(CulpritRealCode, MistakesInCorpusFiles) {
  std::string corpus = std::string(QV_SOURCE_DIR_DEFAULT) + "/../shared/corpus/civil-autolisp/";
  std::ifstream probe(corpus + "LICENSE.md");
  if (!probe) GTEST_SKIP() << "no shared corpus at " << corpus;
  struct RealCase {
    const char *file;
    std::uint64_t line;  // the line edited
    char byte;           // the byte deleted there
    int nth;             // which of them on the line, from 0
    const char *first;   // the first diagnostic, "LINE:COLUMN"
  };
  const RealCase cases[] = {
      // A byte order mark; a ')' lost inside a line.
      {"0 - Dynamic Interpolation.lsp", 12, ')', 0, "12:38"},
      // ");END progn": the comment is where the ')' stood.
      {"0 - Explode polyline.lsp", 8, ')', 0, "8:7"},
      // A clause's test that spans its clause.
      {"CIVIL - Plot Levels.lsp", 41, ')', 1, "41:55"},
      // "if" without its '('.
      {"Requests/cnla.lsp", 27, '(', 0, "27:13"},
  };
  for (const RealCase &c : cases) {
    std::ifstream in(corpus + c.file, std::ios::binary);
    ASSERT_TRUE(in) << c.file;
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\r' || i + 1 == raw.size() || raw[i + 1] != '\n') text += raw[i];
    }
    ASSERT_TRUE(qv::culprit_check(text).empty()) << c.file;
    std::size_t at = 0;
    for (std::uint64_t line = 1; line < c.line; ++line) at = text.find('\n', at) + 1;
    for (int k = 0; k <= c.nth; ++k) at = text.find(c.byte, k == 0 ? at : at + 1);
    text.erase(at, 1);
    std::vector<qv::Diagnostic> found = qv::culprit_check(text);
    ASSERT_FALSE(found.empty()) << c.file;
    EXPECT_EQ(std::to_string(found[0].line) + ":" + std::to_string(found[0].column), c.first)
        << c.file << ": " << found[0].message;
  }
}

}  // namespace
