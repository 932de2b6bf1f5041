#include "check/qvcheck.h"

#include <gtest/gtest.h>

#include "check/check_report.h"
#include "handler_fixture.h"

namespace {

using QvcheckTest = HandlerTest;
using standin::Value;

// The report is what the qv tool's check prints, less the source excerpts.
TEST(CheckReport, BalancedTextsSayNothingAndOthersNameTheCulprit) {
  struct Case {
    const char *text;
    const char *report;
  } cases[] = {
      {"(defun f (x)\n  (g x))\n", ""},
      {"", ""},
      {"(princ \"(\") ; )\n;| ( |;\n", ""},
      {"(defun area (w h)\n  (* w h)\n\n(defun c:area ()\n  (princ (area 2 3))\n  (princ))\n",
       "f.lsp:2:10: error: missing ')': the form opened on line 1 is still open at line 4, which "
       "its indentation puts outside the form\n"
       "f.lsp:1:1: note: the form left open starts here"},
      {"(f))\n", "f.lsp:1:4: error: ')' with nothing open"},
  };
  for (const Case &c : cases) EXPECT_EQ(qv::check_report("f.lsp", c.text), c.report) << c.text;
}

TEST_F(QvcheckTest, SetsTheResultSymbolFromTheFileReadTheWindowsWay) {
  write_bytes("good.lsp", "(defun f ()\r\n  (g))\r\n\x1a(((");
  standin::set_symbol("::Check_result", Value::make_string("stale"));
  EXPECT_EQ(call(qv::qvcheck, {str("good.lsp")}), 1);
  EXPECT_FALSE(standin::failed());
  EXPECT_TRUE(standin::symbol("::Check_result").is_nil());

  write_bytes("bad.lsp", "(f))\r\n");
  EXPECT_EQ(call(qv::qvcheck, {str("bad.lsp")}), 1);
  EXPECT_EQ(standin::symbol("::Check_result"),
            Value::make_string("bad.lsp:1:4: error: ')' with nothing open"));
}

TEST_F(QvcheckTest, WrongArgumentsAndMissingFilesFail) {
  write_bytes("a.lsp", "(f)");
  const std::vector<std::vector<Value>> wrong = {
      {}, {num(1)}, {str("a.lsp"), str("a.lsp")}, {Value::make_list({str("a.lsp")})}};
  for (const auto &args : wrong) {
    EXPECT_EQ(call(qv::qvcheck, args), 0);
    EXPECT_EQ(standin::failure(), "wrong args. in call to QVCHECK");
  }
  std::filesystem::create_directory("folder.lsp");
  for (const char *path : {"missing.lsp", "folder.lsp"}) {
    EXPECT_EQ(call(qv::qvcheck, {str(path)}), 0) << path;
    EXPECT_EQ(standin::failure(), "file not found in QVCHECK") << path;
  }
}

}  // namespace
