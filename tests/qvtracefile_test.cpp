#include "debug/qvtracefile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "handler_fixture.h"

namespace {

using QvtracefileTest = HandlerTest;
using standin::Value;

TEST(LcovTracefile, PairsBecomeDataLinesAndCounts) {
  struct Case {
    const char *hits;
    const char *body;  // between SF and end_of_record; nullptr when the pairs do not read
  } cases[] = {
      {"3,2 5,0 9,41 ", "DA:3,2\nDA:5,0\nDA:9,41\nLF:3\nLH:2\n"},
      {"", "LF:0\nLH:0\n"},
      {"  7,0\t", "DA:7,0\nLF:1\nLH:0\n"},
      {"12,123456789", "DA:12,123456789\nLF:1\nLH:1\n"},
      {"3,2,1", nullptr},
      {"3 2", nullptr},
      {"0,1", nullptr},
      {"3,", nullptr},
      {",3", nullptr},
      {"-3,1", nullptr},
      {"3,1234567890", nullptr},
      {"3,2x", nullptr},
  };
  for (const Case &c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(qv::lcov_tracefile("src/a.lsp", c.hits, &out), c.body != nullptr) << c.hits;
    if (c.body != nullptr) {
      EXPECT_EQ(out, std::string("TN:\nSF:src/a.lsp\n") + c.body + "end_of_record\n") << c.hits;
    } else {
      EXPECT_EQ(out, "unchanged") << c.hits;
    }
  }
}

TEST_F(QvtracefileTest, WritesTheFileWithLineFeedsAlone) {
  write_bytes("old.info", "stale\r\nlines\r\n");
  EXPECT_EQ(call(qv::qvtracefile, {str("old.info"), str("a.lsp"), str("1,4 2,0")}), 1);
  EXPECT_FALSE(standin::failed());
  EXPECT_EQ(read_bytes("old.info"), "TN:\nSF:a.lsp\nDA:1,4\nDA:2,0\nLF:2\nLH:1\nend_of_record\n");
}

TEST_F(QvtracefileTest, WrongArgumentsAndUnwritableFilesFail) {
  const std::vector<std::vector<Value>> wrong = {
      {},
      {str("a.info"), str("a.lsp")},
      {str("a.info"), str("a.lsp"), str("1,1"), str("x")},
      {str("a.info"), str("a.lsp"), num(1)},
      {str(""), str("a.lsp"), str("1,1")},
      {str("a.info"), str("a.lsp"), str("1;1")},
  };
  for (const auto &args : wrong) {
    EXPECT_EQ(call(qv::qvtracefile, args), 0);
    EXPECT_EQ(standin::failure(), "wrong args. in call to QVTRACEFILE");
  }
  EXPECT_FALSE(std::filesystem::exists("a.info"));
  std::filesystem::create_directory("folder.info");
  for (const char *path : {"folder.info", "no/such/dir/a.info"}) {
    EXPECT_EQ(call(qv::qvtracefile, {str(path), str("a.lsp"), str("1,1")}), 0) << path;
    EXPECT_EQ(standin::failure(), "cannot write file in QVTRACEFILE") << path;
  }
}

}  // namespace
