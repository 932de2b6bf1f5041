// The qv program end to end: run as a subprocess in a temporary directory, its outputs
// compared byte for byte with what the add-on's own code gives for the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "instrument/work_file.h"
#include "listing/depth_scanner.h"
#include "text/textfile.h"
#include "work_dir_test.h"

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class ToolTest : public WorkDirTest {
 protected:
  void SetUp() override {
    tool_ = build_dir() + "/cli/qv";
    sample_ = source_dir() + "/tests/fixtures/cli/sample.lsp";
    WorkDirTest::SetUp();
  }

  // Runs the tool with `args` in the test directory; standard output may go to `out_path`.
  // Standard input comes from the file `in_path`, when given.
  Outcome run(const std::vector<std::string> &args, const std::string &out_path = "out",
              const std::string &in_path = "") {
    std::string command = "'" + tool_ + "'";
    for (const std::string &arg : args) command += " '" + arg + "'";
    command += " >'" + out_path + "' 2>err";
    if (!in_path.empty()) command += " <'" + in_path + "'";
    int raw = std::system(command.c_str());
    Outcome result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", read_bytes("err")};
    if (out_path == "out") result.out = read_bytes("out");
    return result;
  }

  // The listing rows the dialog shows for `path`.
  static std::string rows_of(const std::string &path) {
    std::string text;
    EXPECT_TRUE(qv::read_text_file(path, text));
    return qv::depth_rows(text);
  }
  // The bytes qvload writes for `path`.
  static std::string instrumented(const std::string &path) {
    EXPECT_EQ(qv::instrument_file(path, "expected.lsp"), nullptr);
    return read_bytes("expected.lsp");
  }

  std::string tool_;
  std::string sample_;
};

TEST_F(ToolTest, InstrumentWritesWhatQvloadWrites) {
  std::string expected = instrumented(sample_);
  ASSERT_NE(expected.find("(: 2 defun)"), std::string::npos);

  Outcome to_work_file = run({"instrument", sample_});
  EXPECT_EQ(to_work_file.status, 0);
  EXPECT_EQ(to_work_file.out + to_work_file.err, "");
  EXPECT_EQ(read_bytes("$work.lsp"), expected);

  EXPECT_EQ(run({"instrument", sample_, "-o", "named.lsp"}).status, 0);
  EXPECT_EQ(read_bytes("named.lsp"), expected);

  Outcome to_stdout = run({"instrument", "--output", "-", sample_});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, expected);
  EXPECT_EQ(to_stdout.err, "");
}

TEST_F(ToolTest, InstrumentReadsStandardInput) {
  std::string expected = instrumented(sample_);
  std::filesystem::copy_file(sample_, "in.lsp");
  Outcome to_stdout = run({"instrument", "-", "-o", "-"}, "out", "in.lsp");
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, expected);
  EXPECT_EQ(to_stdout.err, "");
  EXPECT_EQ(run({"instrument", "-"}, "out", "in.lsp").status, 0);
  EXPECT_EQ(read_bytes("$work.lsp"), expected);
}

// The debugger's work file, as qvprepare writes it, from a file or standard input.
TEST_F(ToolTest, InstrumentForTheDebugger) {
  write_bytes("a.lsp", "(repeat 2 (f))\r\n(mapcar '(lambda (x)\r\n(g x)) l)\r\n\x1a(h)");
  const std::string expected =
      "((: 1 repeat) 2 ((:? -1 'f)))\r\n((: 2 mapcar) '(lambda (x)\r\n((:? -3 'g) x)) l)\r\n";
  Outcome to_stdout = run({"instrument", "--debug", "a.lsp", "-o", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.out, expected);
  EXPECT_EQ(to_stdout.err, "");
  EXPECT_EQ(run({"instrument", "--debug", "-"}, "out", "a.lsp").status, 0);
  EXPECT_EQ(read_bytes("$work.lsp"), expected);
  EXPECT_EQ(run({"instrument", "a.lsp", "--debug", "-o", "a.lsp"}).status, 0);
  EXPECT_EQ(read_bytes("a.lsp"), expected);
}

TEST_F(ToolTest, InstrumentInPlace) {
  write_bytes("a.lsp", "(f)\r\n");
  EXPECT_EQ(run({"instrument", "a.lsp", "-o", "a.lsp"}).status, 0);
  EXPECT_EQ(read_bytes("a.lsp"), "((: 1 f))\r\n");
}

// Unreadable, binary and unwritable files: the system's reason, no output file left behind.
TEST_F(ToolTest, InstrumentFailures) {
  write_bytes("a.lsp", "(f)\n");
  write_bytes("binary.lsp", std::string("(f)\n(g \0)\n", 10));
  std::filesystem::create_directory("folder");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"instrument", "missing.lsp"}, "qv: missing.lsp: No such file or directory\n"},
      {{"instrument", "folder", "-o", "-"}, "qv: folder: Is a directory\n"},
      {{"instrument", "a.lsp", "-o", "folder"}, "qv: folder: Is a directory\n"},
      {{"instrument", "a.lsp", "-o", "nowhere/out.lsp"},
       "qv: nowhere/out.lsp: No such file or directory\n"},
      {{"instrument", "binary.lsp"}, "qv: binary.lsp: binary file (holds NUL bytes), skipped\n"},
      {{"instrument", "binary.lsp", "-o", "binary.lsp"},
       "qv: binary.lsp: binary file (holds NUL bytes), skipped\n"},
      {{"instrument", "--debug", "binary.lsp"},
       "qv: binary.lsp: binary file (holds NUL bytes), skipped\n"},
      {{"instrument", "--debug", "a.lsp", "-o", "folder"}, "qv: folder: Is a directory\n"},
  };
  for (const Case &c : cases) {
    Outcome result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists("$work.lsp"));
  EXPECT_EQ(read_bytes("binary.lsp"), std::string("(f)\n(g \0)\n", 10));
}

TEST_F(ToolTest, InstrumentToFullOutput) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  write_bytes("a.lsp", "(f)\n");
  Outcome result = run({"instrument", "a.lsp", "-o", "-"}, "/dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "qv: standard output: No space left on device\n");
}

TEST_F(ToolTest, DepthPrintsTheListingRows) {
  std::string long_line = "(a " + std::string(100, 'x') + ")";
  write_bytes("odd.lsp", "(f \"s\r\n(\" ; )\r\n" + long_line + "\r\n(a\tb)\r\n(");
  for (const std::string &file : {sample_, std::string("odd.lsp")}) {
    Outcome result = run({"depth", file});
    EXPECT_EQ(result.status, 0) << file;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, rows_of(file)) << file;
  }
  std::string rows =
      "   1  (f \"s\n   1  (\" ; )\n   1  " + long_line.substr(0, 80) + "\n   1  (a\tb)\n   2  (\n";
  EXPECT_EQ(run({"depth", "odd.lsp"}).out, rows);
  EXPECT_EQ(run({"depth", "-"}, "out", "odd.lsp").out, rows);
}

TEST_F(ToolTest, DepthOfUnreadableOrBinaryFile) {
  std::filesystem::create_directory("folder");
  write_bytes("binary.lsp", std::string("(a\0)", 4));
  struct Case {
    const char *file;
    const char *reason;
  };
  for (const Case &c :
       {Case{"missing.lsp", "No such file or directory"}, Case{"folder", "Is a directory"},
        Case{"binary.lsp", "binary file (holds NUL bytes), skipped"}}) {
    Outcome result = run({"depth", c.file});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("qv: ") + c.file + ": " + c.reason + "\n");
  }
}

// The whole report of a broken file: the culprit with its source line and caret, then its
// note; the tabs of the source line are kept in the caret line.
TEST_F(ToolTest, CheckPointsAtTheCulprit) {
  write_bytes("good.lsp", "(defun f (a)\r\n  (g \")\" a)) ; (\r\n");
  write_bytes("open.lsp",
              "(defun a ()\r\n  (setq x (f y)\r\n  (g))\r\n\r\n(defun b ()\r\n  (h))\r\n");
  write_bytes("early.lsp", "(defun a ()\n\t(f))\n\t(g))\n");
  write_bytes("flat.lsp", "(a (b) (c)\n");
  struct Case {
    std::string file;
    int status;
    std::string out;
  };
  std::vector<Case> cases = {
      {"good.lsp", 0, ""},
      {"open.lsp", 1,
       "open.lsp:2:16: error: missing ')': the form opened on line 2 is still open at line 3, "
       "which its indentation puts outside the form\n"
       "    2 |   (setq x (f y)\n"
       "      |                ^\n"
       "open.lsp:2:3: note: the form left open starts here\n"
       "    2 |   (setq x (f y)\n"
       "      |   ^\n"},
      {"early.lsp", 1,
       "early.lsp:2:5: error: this ')' closes the form opened on line 1 too early\n"
       "    2 | \t(f))\n"
       "      | \t   ^\n"
       "early.lsp:3:2: note: the indentation here says the form goes on\n"
       "    3 | \t(g))\n"
       "      | \t^\n"},
      {"flat.lsp", 1,
       "flat.lsp:1:1: error: '(' never closed (1 open at end of file)\n"
       "    1 | (a (b) (c)\n"
       "      | ^\n"},
  };
  for (const Case &c : cases) {
    Outcome result = run({"check", c.file});
    EXPECT_EQ(result.status, c.status) << c.file;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(run({"check", sample_}).status, 0);
  // The same from standard input, named <stdin>, and from a pipe: read once, kept aside for
  // the culprit and the source lines.
  auto renamed = [&](const std::string &name) {
    std::string text = cases[2].out;
    for (std::size_t at = text.find("early.lsp"); at != std::string::npos;
         at = text.find("early.lsp", at)) {
      text.replace(at, 9, name);
    }
    return text;
  };
  Outcome piped = run({"check", "-"}, "out", "early.lsp");
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, renamed("<stdin>"));
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // A tool that opened the pipe twice would wait for a writer forever: bounded.
  std::string command = "cat early.lsp >fifo & timeout 60 '" + tool_ + "' check fifo >out 2>err";
  int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
  EXPECT_EQ(read_bytes("out"), renamed("fifo"));
}

// A long line is cut to a window around the column.
TEST_F(ToolTest, CheckCutsLongLines) {
  write_bytes("long.lsp", "(a " + std::string(200, 'x') + " b))\n");
  Outcome result = run({"check", "long.lsp"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "long.lsp:1:207: error: ')' with nothing open\n    1 | ..." +
                            std::string(69, 'x') + " b))\n      |    " + std::string(72, ' ') +
                            "^\n");
}

TEST_F(ToolTest, CheckJsonAndColour) {
  write_bytes("stray.lsp", "(a)\n(b)  )\n");
  write_bytes("good.lsp", "(a)\n");
  write_bytes("quote\"d.lsp", ")\n");
  Outcome json = run({"check", "--format=json", "good.lsp", "stray.lsp", "quote\"d.lsp"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"file\": \"stray.lsp\", \"line\": 2, \"column\": 6, \"severity\": \"error\", "
            "\"message\": \"')' with nothing open\"},\n"
            "  {\"file\": \"quote\\\"d.lsp\", \"line\": 1, \"column\": 1, \"severity\": "
            "\"error\", \"message\": \"')' with nothing open\"}\n"
            "]\n");
  EXPECT_EQ(run({"check", "--format", "json", "good.lsp"}).out, "[]\n");

  Outcome colour = run({"check", "--color=always", "stray.lsp"});
  EXPECT_EQ(colour.out,
            "\033[1mstray.lsp:2:6:\033[0m \033[1;31merror:\033[0m ')' with nothing open\n"
            "    2 | (b)  )\n"
            "      |      \033[1;32m^\033[0m\n");
  // "--color" alone is "always", and takes no file as its value.
  EXPECT_EQ(run({"check", "--color", "stray.lsp"}).out, colour.out);
  EXPECT_EQ(run({"check", "--colour", "stray.lsp"}).out, colour.out);
  // Not a terminal: plain.
  EXPECT_EQ(run({"check", "--color=auto", "stray.lsp"}).out.find('\033'), std::string::npos);
  EXPECT_EQ(run({"check", "--color=never", "stray.lsp"}).out.find('\033'), std::string::npos);
}

// Code-like text in a string over lines is no mistake while the file balances.
TEST_F(ToolTest, CheckQuietOnBalancedCodeInStrings) {
  write_bytes("code_in_string.lsp", "(setq s \"(a\n  (b c)\")\n");
  Outcome result = run({"check", "code_in_string.lsp"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out + result.err, "");
}

TEST_F(ToolTest, CheckGoesOnPastUnreadableFiles) {
  write_bytes("stray.lsp", ")\n");
  write_bytes("binary.lsp", std::string("(\0", 2));
  Outcome result = run({"check", "missing.lsp", "binary.lsp", "stray.lsp"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "qv: missing.lsp: No such file or directory\n"
            "qv: binary.lsp: binary file (holds NUL bytes), skipped\n");
  EXPECT_EQ(result.out, "stray.lsp:1:1: error: ')' with nothing open\n    1 | )\n      | ^\n");
  // In JSON every file named has its result: one that cannot be checked has an object for
  // the file as a whole.
  Outcome json = run({"check", "--format=json", "missing.lsp", "binary.lsp", "stray.lsp"});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"file\": \"missing.lsp\", \"line\": 0, \"column\": 0, \"severity\": \"error\", "
            "\"message\": \"No such file or directory\"},\n"
            "  {\"file\": \"binary.lsp\", \"line\": 0, \"column\": 0, \"severity\": \"error\", "
            "\"message\": \"binary file (holds NUL bytes), skipped\"},\n"
            "  {\"file\": \"stray.lsp\", \"line\": 1, \"column\": 1, \"severity\": \"error\", "
            "\"message\": \"')' with nothing open\"}\n"
            "]\n");
  EXPECT_EQ(json.err, result.err);
}

// A folder stands for the .lsp files under it, in the order of their paths; others are left.
TEST_F(ToolTest, CheckFolders) {
  std::filesystem::create_directories("src/sub");
  std::filesystem::create_directory("empty");
  write_bytes("src/sub/b.lsp", "(a))\n");
  write_bytes("src/A.LSP", "(a\n");
  write_bytes("src/good.lsp", "(a)\n");
  write_bytes("src/notes.txt", "(a))\n");
  Outcome result = run({"check", "--format=json", "src", "empty"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "[\n"
            "  {\"file\": \"src/A.LSP\", \"line\": 1, \"column\": 1, \"severity\": \"error\", "
            "\"message\": \"'(' never closed (1 open at end of file)\"},\n"
            "  {\"file\": \"src/sub/b.lsp\", \"line\": 1, \"column\": 4, \"severity\": "
            "\"error\", \"message\": \"')' with nothing open\"}\n"
            "]\n");
  EXPECT_EQ(run({"check", "empty"}).status, 0);
}

TEST_F(ToolTest, HelpAndVersion) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: qv"), std::string::npos);
  for (const char *command : {"instrument", "depth", "check"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  Outcome sub_help = run({"instrument", "--help"});
  EXPECT_EQ(sub_help.status, 0);
  EXPECT_NE(sub_help.out.find("-o,--output"), std::string::npos);

  Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "qv " QV_TEST_VERSION "\n");
}

TEST_F(ToolTest, UsageErrors) {
  write_bytes("a.lsp", "(f)\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "A subcommand is required"},
      {{"frobnicate", "a.lsp"}, "unknown command: frobnicate"},
      {{"check"}, "FILE is required"},
      {{"check", "--color=sometimes", "a.lsp"}, "--color: sometimes not in {auto,always,never}"},
      {{"check", "--format=xml", "a.lsp"}, "--format: xml not in {text,json}"},
      {{"depth"}, "FILE is required"},
      {{"depth", "a.lsp", "a.lsp"}, "The following argument was not expected: a.lsp"},
      {{"instrument"}, "SOURCE is required"},
      {{"instrument", "a.lsp", "-o"}, "--output: 1 required TEXT missing"},
      {{"instrument", "a.lsp", "--bogus"}, "The following argument was not expected: --bogus"},
  };
  for (const Case &c : cases) {
    Outcome result = run(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_EQ(result.err, "qv: " + c.message + "\nRun 'qv --help' for more information.\n");
  }
  EXPECT_FALSE(std::filesystem::exists("$work.lsp"));
}

}  // namespace
