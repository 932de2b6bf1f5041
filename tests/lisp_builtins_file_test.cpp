// Files and folders: vl-file-, vl-filename-, vl-directory-files, vl-mkdir; backslashes as
// separators; nothing touched when files are off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/lisp_fixture.h"
#include "tests/work_dir_test.h"

namespace {

using lisp_test::run;

using lisp_test::Case;
using lisp_test::check;

TEST(LispFilenames, TakeNamesApart) {
  check({
      {"(vl-filename-base \"c:\\\\acadwin\\\\acad.exe\")", "\"acad\""},
      {"(vl-filename-base \"c:\\\\acadwin\")", "\"acadwin\""},
      {"(vl-filename-base \"/a/b.tar.gz\")", "\"b.tar\""},
      {"(vl-filename-directory \"c:\\\\acadwin\\\\acad.exe\")", "\"c:\\\\acadwin\""},
      {"(vl-filename-directory \"acad.exe\")", "\"\""},
      {"(vl-filename-directory \"c:acad.exe\")", "\"c:\""},
      {"(vl-filename-directory \"/x/y/z.lsp\")", "\"/x/y\""},
      {"(vl-filename-extension \"c:\\\\acadwin\\\\acad.exe\")", "\".exe\""},
      {"(vl-filename-extension \"c:\\\\acadwin\\\\acad\")", "nil"},
      {"(vl-filename-extension \"c:\\\\a.b\\\\c\")", "nil"},
      {"(vl-filename-extension \".profile\")", "nil"},
      {"(vl-filename-base 1)", "; error: bad argument type: stringp 1"},
  });
}

class LispFileSystem : public WorkDirTest {};

TEST_F(LispFileSystem, CopyRenameDeleteSize) {
  write_bytes("a.txt", "hello\r\n");
  check({
      {"(vl-file-size \"a.txt\")", "7"},
      {"(vl-file-size \"none.txt\")", "nil"},
      {"(vl-file-copy \"a.txt\" \"b.txt\")", "7"},
      {"(vl-file-copy \"a.txt\" \"b.txt\")", "nil"},
      {"(vl-file-copy \"a.txt\" \"b.txt\" T)", "7"},
      {"(vl-file-size \"b.txt\")", "14"},
      {"(vl-file-copy \"none.txt\" \"c.txt\")", "nil"},
      {"(vl-file-rename \"b.txt\" \"a.txt\")", "nil"},
      {"(vl-file-rename \"b.txt\" \"c.txt\")", "T"},
      {"(vl-file-delete \"c.txt\")", "T"},
      {"(vl-file-delete \"c.txt\")", "nil"},
      {"(vl-mkdir \"sub\")", "T"},
      {"(vl-mkdir \"sub\")", "nil"},
      {"(vl-file-directory-p \"sub\") (vl-file-directory-p \"a.txt\")", "T\nnil"},
      {"(vl-file-size \"sub\")", "0"},
      {"(vl-file-copy \"a.txt\" \"sub\\\\d.txt\")", "7"},
      {"(vl-file-size \"sub/d.txt\")", "7"},
      {"(length (vl-file-systime \"a.txt\")) (vl-file-systime \"none\")", "8\nnil"},
      {"(> (car (vl-file-systime \"a.txt\")) 2000)", "T"},
  });
}

TEST_F(LispFileSystem, DirectoryFilesAndTemporaryNames) {
  mkdir("sub", 0755);
  mkdir("sub/inner", 0755);
  write_bytes("sub/b.lsp", "");
  write_bytes("sub/a.LSP", "");
  write_bytes("sub/c.txt", "");
  check({
      {"(vl-directory-files \"sub\" \"*.lsp\")", "(\"a.LSP\" \"b.lsp\")"},
      {"(vl-directory-files \"sub\" nil 1)", "(\"a.LSP\" \"b.lsp\" \"c.txt\")"},
      {"(vl-directory-files \"sub\" nil -1)", "(\".\" \"..\" \"inner\")"},
      {"(vl-directory-files \"sub\")", "(\".\" \"..\" \"a.LSP\" \"b.lsp\" \"c.txt\" \"inner\")"},
      {"(vl-directory-files \"sub\" \"?.txt\")", "(\"c.txt\")"},
      {"(vl-directory-files \"sub\" \"*.dwg\")", "nil"},
      {"(vl-directory-files \"none\")", "nil"},
      {"(vl-directory-files \"sub\\\\inner\" nil 1)", "nil"},
      {"(vl-filename-mktemp \"x.tmp\" \"sub\")", "\"sub/x001.tmp\""},
      {"(vl-filename-mktemp \"b.lsp\" \"sub\") (vl-filename-mktemp nil \"sub\" \".del\")",
       "\"sub/b001.lsp\"\n\"sub/$VL~~001.del\""},
  });
  write_bytes("sub/x001.tmp", "");
  EXPECT_EQ(run("(vl-filename-mktemp \"x.tmp\" \"sub\")"), "\"sub/x002.tmp\"\n");
}

TEST_F(LispFileSystem, NothingIsTouchedWhenFilesAreOff) {
  write_bytes("a.txt", "x");
  auto off = [](lisp::Interp &in) { in.env().files = false; };
  EXPECT_EQ(run("(vl-file-size \"a.txt\") (vl-file-delete \"a.txt\") (vl-mkdir \"d\")"
                " (vl-directory-files \".\") (vl-file-copy \"a.txt\" \"b.txt\")"
                " (vl-file-directory-p \".\") (vl-filename-extension \"a.txt\")",
                off),
            "nil\nnil\nnil\nnil\nnil\nnil\n\".txt\"\n");
  struct stat st;
  EXPECT_EQ(stat("a.txt", &st), 0);
  EXPECT_NE(stat("d", &st), 0);
  EXPECT_NE(stat("b.txt", &st), 0);
}

}  // namespace
