#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/report.h"

namespace {

using Severity = qv::Diagnostic::Severity;

// The excerpts of `found` in `text`, fed in pieces of `size` bytes.
std::vector<qv::Excerpt> excerpts(const std::vector<qv::Diagnostic> &found, std::string_view text,
                                  std::size_t size) {
  qv::ExcerptCollector collector(found);
  for (std::size_t at = 0; at < text.size(); at += size) collector.feed(text.substr(at, size));
  collector.finish();
  return collector.excerpts();
}

// Lines in any order, several diagnostics on one line, a long line cut to a window, the last
// line without its newline: the same excerpts whatever the pieces.
TEST(Report, ExcerptsInPieces) {
  std::string long_line = std::string(100, 'a') + "(" + std::string(100, 'b');
  std::string text = "(first)\n\nsecond\n" + long_line + "\nlast";
  std::vector<qv::Diagnostic> found = {
      {Severity::kError, 5, 2, ""}, {Severity::kNote, 1, 1, ""},  {Severity::kError, 4, 101, ""},
      {Severity::kNote, 1, 7, ""},  {Severity::kError, 2, 1, ""}, {Severity::kError, 9, 1, ""}};
  for (std::size_t size : {1u, 3u, 64u, 1000u}) {
    std::vector<qv::Excerpt> got = excerpts(found, text, size);
    ASSERT_EQ(got.size(), found.size());
    EXPECT_EQ(got[0].text, "last") << size;
    EXPECT_EQ(got[1].text, "(first)");
    EXPECT_EQ(got[3].text, "(first)");
    EXPECT_EQ(got[2].from, 101 - qv::kExcerptBefore);
    EXPECT_EQ(got[2].text,
              long_line.substr(100 - qv::kExcerptBefore, qv::kExcerptBefore + qv::kExcerptAfter));
    EXPECT_TRUE(got[2].more_after);
    EXPECT_FALSE(got[1].more_after);
    EXPECT_TRUE(got[4].found);
    EXPECT_EQ(got[4].text, "");
    EXPECT_FALSE(got[5].found);
  }
}

TEST(Report, TextShape) {
  qv::Excerpt excerpt;
  excerpt.text = "\t(a \x01 b";
  excerpt.found = true;
  std::string out;
  qv::format_text("f.lsp", {Severity::kWarning, 123456, 6, "careful"}, &excerpt, false, out);
  EXPECT_EQ(out,
            "f.lsp:123456:6: warning: careful\n"
            "123456 | \t(a   b\n"
            "       | \t    ^\n");
  out.clear();
  qv::format_text("f.lsp", {Severity::kNote, 2, 9, "past the end"}, &excerpt, false, out);
  EXPECT_EQ(out, "f.lsp:2:9: note: past the end\n    2 | \t(a   b\n      | \t       ^\n");
  out.clear();
  qv::format_text("f.lsp", {Severity::kError, 2, 1, "no source"}, nullptr, false, out);
  EXPECT_EQ(out, "f.lsp:2:1: error: no source\n");
}

TEST(Report, JsonEscapes) {
  std::string out;
  qv::format_json("C:\\work\\\"a\".lsp", {Severity::kNote, 3, 4, "tab\there\x01"}, out);
  EXPECT_EQ(out,
            "{\"file\": \"C:\\\\work\\\\\\\"a\\\".lsp\", \"line\": 3, \"column\": 4, "
            "\"severity\": \"note\", \"message\": \"tab\\there\\u0001\"}");
}

}  // namespace
