// The reader: real files' syntax, and how it reports what it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"

namespace lisp {
namespace {

struct ReadAll {
  std::vector<std::string> forms;  // prin1 of each form read
  ReadResult last;                 // the read that stopped (kEnd or a problem)
};

ReadAll read_all(SymbolTable *symbols, const std::string &text) {
  ReadAll out;
  Reader reader(symbols, text);
  for (;;) {
    ReadResult r = reader.read();
    if (r.status != ReadStatus::kForm) {
      out.last = std::move(r);
      return out;
    }
    out.forms.push_back(print(r.form, true));
  }
}

TEST(LispReader, ReadsTheSyntaxOfRealFiles) {
  struct Case {
    const char *text;
    std::vector<std::string> forms;
  } cases[] = {
      {"42 -7 +3 2147483647 -2147483647", {"42", "-7", "3", "2147483647", "-2147483647"}},
      // Beyond 32 bits, the most negative integer included, a literal reads as a real.
      {"2147483648 -2147483648", {"2.14748e+009", "-2.14748e+009"}},
      {"1.5 .5 1. 1e3 -1.5e-2 1.e2", {"1.5", "0.5", "1.0", "1000.0", "-0.015", "100.0"}},
      {"1+ 1- - .a a.b 1e 1e+ 1.5x", {"1+", "1-", "-", ".A", "A.B", "1E", "1E+", "1.5X"}},
      {"abc ABC ::Current_filename nil NIL t",
       {"ABC", "ABC", "::CURRENT_FILENAME", "nil", "nil", "T"}},
      {R"("a\\b" "q\"q" "\n\t\r\e" "\101\60x" "\0" "\q")",
       {R"("a\\b")", R"("q\"q")", R"("\n\t\r\e")", R"("A0x")", R"("\000")", R"("q")"}},
      {"'a '(1 . 2) (a . (b c)) (1 (2 3) . 4) ()",
       {"(QUOTE A)", "(QUOTE (1 . 2))", "(A B C)", "(1 (2 3) . 4)", "nil"}},
      {"(a ; comment ) \n b)", {"(A B)"}},
      {"(setq a; comment ) \n 1)", {"(SETQ A 1)"}},
      {"(a\"s\"b)", {"(A \"s\" B)"}},
      {"   \n ; only a comment", {}},
      {"(defun c:2 ( / ;|ent|; name size ) 1)", {"(DEFUN C:2 (/ NAME SIZE) 1)"}},
      {"a ;| several\n lines (( \" |; b", {"A", "B"}},
      {"a ;;| a line comment\n b", {"A", "B"}},
      {"a ;| never closed", {"A"}},
      {"(princ \"x;|y\")", {"(PRINC \"x;|y\")"}},
      {"(a\r\n b)\r\n", {"(A B)"}},
      {"(a b)\x1a(c d)", {"(A B)"}},
  };
  for (const Case &c : cases) {
    SymbolTable symbols;
    ReadAll r = read_all(&symbols, c.text);
    EXPECT_EQ(r.forms, c.forms) << c.text;
    EXPECT_EQ(r.last.status, ReadStatus::kEnd) << c.text << ": " << r.last.error;
  }
}

TEST(LispReader, ReportsWhatItCannotReadInTheDialectsWords) {
  struct Case {
    const char *text;
    ReadStatus status;
    const char *error;
    int open;
    bool in_string;
  } cases[] = {
      {"(a (b", ReadStatus::kIncomplete, "malformed list on input", 2, false},
      {"(a \"b", ReadStatus::kIncomplete, "malformed string on input", 1, true},
      {"\"abc", ReadStatus::kIncomplete, "malformed string on input", 0, true},
      {"\"abc\\", ReadStatus::kIncomplete, "malformed string on input", 0, true},
      {"'", ReadStatus::kIncomplete, "malformed list on input", 0, false},
      {"(f '", ReadStatus::kIncomplete, "malformed list on input", 1, false},
      {"(a .", ReadStatus::kIncomplete, "malformed list on input", 1, false},
      {")", ReadStatus::kError, "extra right paren on input", 0, false},
      {"( . a)", ReadStatus::kError, "misplaced dot on input", 1, false},
      {"(a . b c)", ReadStatus::kError, "misplaced dot on input", 1, false},
      {"(a . )", ReadStatus::kError, "misplaced dot on input", 1, false},
      {". a", ReadStatus::kError, "misplaced dot on input", 0, false},
      {"'.", ReadStatus::kError, "misplaced dot on input", 1, false},
  };
  for (const Case &c : cases) {
    SymbolTable symbols;
    ReadAll r = read_all(&symbols, c.text);
    EXPECT_TRUE(r.forms.empty()) << c.text;
    EXPECT_EQ(r.last.status, c.status) << c.text;
    EXPECT_EQ(r.last.error, c.error) << c.text;
    EXPECT_EQ(r.last.open, c.open) << c.text;
    EXPECT_EQ(r.last.in_string, c.in_string) << c.text;
  }
}

TEST(LispReader, StaysAtTheFormThatCouldNotBeReadSoMoreTextCanComplete) {
  SymbolTable symbols;
  std::string text = "(a) (b";
  Reader reader(&symbols, text);
  EXPECT_EQ(reader.read().status, ReadStatus::kForm);
  std::size_t at = reader.pos();
  EXPECT_EQ(reader.read().status, ReadStatus::kIncomplete);
  EXPECT_EQ(reader.pos(), at);
  text += ")";
  Reader more(&symbols, text);
  more.set_pos(at);
  ReadResult r = more.read();
  ASSERT_EQ(r.status, ReadStatus::kForm);
  EXPECT_EQ(print(r.form, true), "(B)");
  EXPECT_EQ(more.pos(), text.size());
}

TEST(LispReader, NestingBeyondTheLimitIsAnErrorNotACrash) {
  SymbolTable symbols;
  std::string text(kMaxReadDepth + 5, '(');
  ReadAll r = read_all(&symbols, text);
  EXPECT_EQ(r.last.status, ReadStatus::kError);
  EXPECT_EQ(r.last.error, "lists nested too deeply on input");
  std::string quotes(kMaxReadDepth + 5, '\'');
  r = read_all(&symbols, quotes + "a");
  EXPECT_EQ(r.last.error, "lists nested too deeply on input");
}

}  // namespace
}  // namespace lisp
