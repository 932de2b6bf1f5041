#include "instrument/qvprepare.h"

#include <sys/stat.h>

#include "handler_fixture.h"

namespace {

using QvprepareTest = HandlerTest;
using standin::Value;

TEST_F(QvprepareTest, WritesTheDebuggersWorkFileAndItsDefinitions) {
  write_bytes("a.lsp",
              "(defun c:Go (/ l) ; run\r\n  (mapcar '(lambda (x)\r\n (princ x)) l)\r\n"
              "  (repeat 2 (princ)))\r\n(defun-q f nil 1)\r\n\x1a(defun g ())");
  standin::set_symbol("::Work_defs", Value::make_string("stale"));
  EXPECT_EQ(call(qv::qvprepare, {str("a.lsp")}), 1);
  EXPECT_FALSE(standin::failed());
  EXPECT_EQ(read_bytes("$work.lsp"),
            "((: 1 defun) c:Go (/ l) \r\n  ((: 2 mapcar) '(lambda (x)\r\n ((: -3 princ) x)) l)\r\n"
            "  ((: 4 repeat) 2 ((: -4 princ))))\r\n((: 5 defun-q) f nil 1)\r\n");
  EXPECT_EQ(standin::symbol("::Work_defs"),
            Value::make_string("((c:Go \"c:Go\" 1 (/ l)) (f \"f\" 5 nil))"));
}

TEST_F(QvprepareTest, NoDefinitionsSetsNil) {
  write_bytes("a.lsp", "(princ)\r\n(setq f '(defun g () 1))\r\n");
  standin::set_symbol("::Work_defs", Value::make_string("stale"));
  EXPECT_EQ(call(qv::qvprepare, {str("a.lsp")}), 1);
  EXPECT_TRUE(standin::symbol("::Work_defs").is_nil());
  EXPECT_EQ(read_bytes("$work.lsp"), "((: 1 princ))\r\n((: 2 setq) f '(defun g () 1))\r\n");
}

TEST_F(QvprepareTest, FailuresLeaveTheSymbolAlone) {
  write_bytes("a.lsp", "(defun f () 1)");
  standin::set_symbol("::Work_defs", Value::make_string("before"));
  const std::vector<std::vector<Value>> wrong = {{},
                                                 {num(1)},
                                                 {str("a.lsp"), str("a.lsp")},
                                                 {Value::make_list({str("a.lsp")})},
                                                 {Value::nil()}};
  for (const auto &args : wrong) {
    EXPECT_EQ(call(qv::qvprepare, args), 0);
    EXPECT_EQ(standin::failure(), "wrong args. in call to QVPREPARE");
    EXPECT_FALSE(exists("$work.lsp"));
  }
  write_bytes("$work.lsp", "previous");
  std::filesystem::create_directory("folder.lsp");
  for (const char *path : {"missing.lsp", "folder.lsp", ""}) {
    EXPECT_EQ(call(qv::qvprepare, {str(path)}), 0) << path;
    EXPECT_EQ(standin::failure(), "file not found in QVPREPARE") << path;
    EXPECT_EQ(read_bytes("$work.lsp"), "previous");
  }
  EXPECT_EQ(standin::symbol("::Work_defs"), Value::make_string("before"));
}

TEST_F(QvprepareTest, WorkFileThatCannotBeCreatedOrWritten) {
  write_bytes("a.lsp", "(defun f () 1)\n");
  standin::set_symbol("::Work_defs", Value::make_string("before"));
  std::filesystem::create_directory("$work.lsp");
  EXPECT_EQ(call(qv::qvprepare, {str("a.lsp")}), 0);
  EXPECT_EQ(standin::failure(), "cannot open workfile!!!");
  EXPECT_TRUE(std::filesystem::is_directory("$work.lsp"));
  std::filesystem::remove("$work.lsp");

  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", "$work.lsp");
  EXPECT_EQ(call(qv::qvprepare, {str("a.lsp")}), 0);
  EXPECT_EQ(standin::failure(), "cannot write workfile!!!");
  EXPECT_TRUE(std::filesystem::is_symlink("$work.lsp")) << "the user's link stays";
  EXPECT_EQ(standin::symbol("::Work_defs"), Value::make_string("before"));
}

TEST_F(QvprepareTest, PreparingTheWorkFileItselfKeepsItsText) {
  write_bytes("$work.lsp", "(repeat 2 (f))\r\n");
  EXPECT_EQ(call(qv::qvprepare, {str("$work.lsp")}), 1);
  EXPECT_EQ(read_bytes("$work.lsp"), "((: 1 repeat) 2 ((:? -1 'f)))\r\n");
}

}  // namespace
