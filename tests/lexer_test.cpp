#include "text/lexer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qv::lex::Isa;
using qv::lex::Mode;

// What the lexer says of each byte: 'c' code, 's' string, 'm' comment; and the bytes that
// open a string ('"') and make an inline comment ('|').
struct Reading {
  std::string kinds;
  std::string texts;  // 's' for the bytes read in a string, '.' elsewhere
  std::string opens;  // '.' elsewhere
  Mode end;
};

Reading lex(std::string_view text, std::size_t piece) {
  qv::lex::Lexer lexer;
  Reading r;
  for (std::size_t at = 0; at < text.size() || (at == 0 && text.empty()); at += piece) {
    lexer.feed(text.substr(at, piece), [&](const qv::lex::Block &b) {
      for (unsigned i = 0; i < b.size; ++i) {
        std::uint64_t bit = std::uint64_t{1} << i;
        r.kinds += (b.code & bit) != 0 ? 'c' : '?';
        r.texts += (b.text & bit) != 0 ? 's' : '.';
        r.opens += (b.strings & bit) != 0 ? '"' : (b.inlines & bit) != 0 ? '|' : '.';
      }
    });
    if (text.empty()) break;
  }
  r.end = lexer.mode;
  return r;
}

// The same, one byte at a time by the rules, with strings and comments told apart.
Reading model(std::string_view text) {
  Reading r;
  Mode mode = Mode::kCode;
  for (char c : text) {
    char kind = mode == Mode::kCode ? 'c' : '?';
    r.texts += mode == Mode::kString || mode == Mode::kEscape ? 's' : '.';
    char open = '.';
    switch (mode) {
      case Mode::kCode:
        if (c == '"') {
          mode = Mode::kString;
          open = '"';
        }
        if (c == ';') mode = Mode::kSemicolon;
        break;
      case Mode::kString:
        if (c == '"') mode = Mode::kCode;
        if (c == '\\') mode = Mode::kEscape;
        break;
      case Mode::kEscape:
        mode = Mode::kString;
        break;
      case Mode::kSemicolon:
        if (c == '|') {
          mode = Mode::kInline;
          open = '|';
        } else if (c == '\n') {
          mode = Mode::kCode;
          kind = 'c';
        } else {
          mode = Mode::kComment;
        }
        break;
      case Mode::kComment:
        if (c == '\n') {
          mode = Mode::kCode;
          kind = 'c';
        }
        break;
      case Mode::kInline:
      case Mode::kInlineBar:
        if (mode == Mode::kInlineBar && c == ';') {
          mode = Mode::kCode;
        } else {
          mode = c == '|' ? Mode::kInlineBar : Mode::kInline;
        }
        break;
    }
    r.kinds += kind;
    r.opens += open;
  }
  r.end = mode;
  return r;
}

class LexerPaths : public ::testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    if (qv::lex::set_isa(GetParam()) != GetParam()) {
      GTEST_SKIP() << qv::lex::isa_name(GetParam()) << " not on this processor";
    }
  }
  void TearDown() override { qv::lex::set_isa(qv::lex::best_isa()); }
};

struct Case {
  const char *name;
  std::string text;
  std::string kinds;
  Mode end;
};

const Case kCases[] = {
    {"code", "(a b)\n", "cccccc", Mode::kCode},
    {"string with parens", "(\"()\")", "cc???c", Mode::kCode},
    {"escaped quote", "\"a\\\"b\"c", "c?????c", Mode::kCode},
    {"backslash in code is code", "a\\\"b\"", "ccc??", Mode::kCode},
    {"line comment ends at newline", "a;(\"\nb", "cc??cc", Mode::kCode},
    {"inline comment", "a;|(\n|;b", "cc?????c", Mode::kCode},
    {"opener's bar does not close", ";|;b", "c???", Mode::kInline},
    {"two semicolons then bar", ";;|x\n(", "c???cc", Mode::kCode},
    {"quote in a comment", "; \"\n\"", "c??cc", Mode::kString},
    {"semicolon in a string", "\";|\"(", "c???c", Mode::kCode},
    {"ends after a bar", ";| x |", "c?????", Mode::kInlineBar},
    {"ends after a backslash", "\"a\\", "c??", Mode::kEscape},
    {"ends after a semicolon", "a;", "cc", Mode::kSemicolon},
    {"carriage returns are bytes", "(\r\n\";\r\n\")\r", "cccc????cc", Mode::kCode},
};

TEST_P(LexerPaths, Table) {
  for (const Case &c : kCases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      Reading r = lex(c.text, piece);
      EXPECT_EQ(r.kinds, c.kinds) << c.name << ", pieces of " << piece;
      EXPECT_EQ(r.end, c.end) << c.name << ", pieces of " << piece;
    }
  }
}

// Random texts of the bytes the rules act on, across block edges and piece cuts.
TEST_P(LexerPaths, MatchesTheModel) {
  std::mt19937 random(13);
  const char alphabet[] = "\"\\;|()\n\rab '";
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 400, ' ');
    for (char &c : text) c = alphabet[random() % (sizeof alphabet - 1)];
    Reading expected = model(text);
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{4096}}) {
      Reading r = lex(text, piece);
      ASSERT_EQ(r.kinds, expected.kinds) << text;
      ASSERT_EQ(r.opens, expected.opens) << text;
      ASSERT_EQ(r.texts, expected.texts) << text;
      ASSERT_EQ(r.end, expected.end) << text;
    }
  }
}

// Every path gives the masks of the portable one, for every byte value at every place.
TEST_P(LexerPaths, MasksMatchThePortablePath) {
  std::string text(64 * 8, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 7) % 256);
  std::vector<qv::lex::Masks> got(8), portable(8);
  qv::lex::classify(text.data(), 8, true, got.data());
  qv::lex::set_isa(Isa::kPortable);
  qv::lex::classify(text.data(), 8, true, portable.data());
  for (std::size_t b = 0; b < 8; ++b) {
    EXPECT_EQ(got[b].open, portable[b].open);
    EXPECT_EQ(got[b].close, portable[b].close);
    EXPECT_EQ(got[b].newline, portable[b].newline);
    EXPECT_EQ(got[b].quote, portable[b].quote);
    EXPECT_EQ(got[b].backslash, portable[b].backslash);
    EXPECT_EQ(got[b].semicolon, portable[b].semicolon);
    EXPECT_EQ(got[b].bar, portable[b].bar);
    EXPECT_EQ(got[b].cr, portable[b].cr);
    EXPECT_EQ(got[b].apostrophe, portable[b].apostrophe);
    EXPECT_EQ(got[b].blank, portable[b].blank);
  }
  EXPECT_NE(portable[0].open | portable[1].open | portable[2].open, 0u);
}

INSTANTIATE_TEST_SUITE_P(Isa, LexerPaths, ::testing::Values(Isa::kPortable, Isa::kSse2, Isa::kAvx2),
                         [](const ::testing::TestParamInfo<Isa> &param_info) {
                           return std::string(qv::lex::isa_name(param_info.param));
                         });

}  // namespace
