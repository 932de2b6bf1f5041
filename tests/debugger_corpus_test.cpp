// Real programs load the same way through the debugger: each file of the shared corpus of
// real-world LISP (../shared/corpus beside the project) is loaded in the console with
// (load FILE), then in a fresh console with (qvdebug FILE), and the two sessions must show
// the same: the same output and value, or the same error. The debugger's own lines (the
// position and trail after an error) are left out of the comparison; a file whose
// parentheses do not balance fails to read plain and is refused by qvdebug, with qv check's
// diagnostics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/corpus_files.h"
#include "tests/e2e/run_icad.h"

namespace {

namespace fs = std::filesystem;

// The session's output without the debugger's lines about positions (those that name the
// file, FILE:LINE: TEXT, and the headings of the trail and the stack) and without empty lines: the debugger's
// report starts with a line break, as the host's messages do, where the console's own
// message starts a fresh line only when the output has not just ended one.
std::string without_positions(const std::string &out, const std::string &file) {
  std::istringstream in(out);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, file.size() + 1, file + ":") == 0) continue;
    if (line == "; reached before it, most recent first:" ||
        line == "; the calls running, innermost first:" || line.empty())
      continue;
    kept += line + "\n";
  }
  return kept;
}

// qvdebug refused the file for its parentheses: qv check's "FILE:LINE:COL: error:".
bool refused(const std::string &out, const std::string &file) {
  std::size_t at = out.find(file + ":");
  if (at == std::string::npos) return false;
  std::size_t col = out.find(':', at + file.size() + 1);
  return col != std::string::npos && out.find(": error: ", col) != std::string::npos &&
         out.find(": error: ", col) < out.find('\n', col);
}

TEST(DebuggerCorpus, RealProgramsLoadAsTheyDoPlain) {
  std::vector<fs::path> files = qv_test::corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << qv_test::corpus_dir();

  int same = 0, unreadable = 0;
  for (const fs::path &path : files) {
    std::string file = fs::canonical(path).string();
    std::string quoted = "\"" + file + "\"";
    e2e::Run plain = e2e::run_icad(e2e::make_work_dir(),
                                   "(load \"qv.lsp\")\n(progn (load " + quoted + ") 'done)\n");
    e2e::Run debug = e2e::run_icad(e2e::make_work_dir(),
                                   "(load \"qv.lsp\")\n(progn (qvdebug " + quoted + ") 'done)\n");
    EXPECT_EQ(debug.err, "") << file;
    if (refused(debug.out, file)) {
      // Its parentheses do not balance: plain, it fails where the reader or the code stops
      // it; through the debugger, nothing of it is loaded.
      EXPECT_EQ(plain.status, 1) << file << "\n" << plain.out;
      ++unreadable;
      continue;
    }
    std::string expected = without_positions(plain.out, file);
    std::size_t at = expected.find("(load " + quoted);
    if (at != std::string::npos) expected.replace(at, 5, "(qvdebug");
    EXPECT_EQ(without_positions(debug.out, file), expected) << file;
    EXPECT_EQ(debug.status, plain.status) << file;
    ++same;
  }
  std::cout << files.size() << " files: " << same << " loaded alike, " << unreadable
            << " refused for their parentheses\n";
}

// The stand-ins that mark a command's start have their functions' parameters, however the
// definitions are written, and calls through them give what the functions give plain.
TEST(DebuggerCorpus, StandInsCallLikeTheirFunctions) {
  const std::string program =
      "(defun f0 () 'zero)\n"
      "(defun f1(a) (list 'one a))\n"
      "(defun f2 ( a\n"
      "            b ; the second\n"
      "            / c) (setq c (list a b)) c)\n"
      "(defun f3 (a b c / d) (list a b c))\n"
      "(defun fnil nil 'nothing)\n"
      "(defun-q fq (a b) (list 'q a b))\n"
      "(princ \" ((: 1 defun) fake) \")\n"
      "(defun\n  f4\n  (a ;| inline |; )\n  (list 'four a))\n"
      "(defun c:cmd (/ x)\n"
      "  (setq x (f2 1 2))\n"
      "  (princ (list (f0) (f1 1) x (f3 1 2 3) (fnil) (fq 1 2) (f4 4)))\n"
      "  (princ))\n";
  const std::string calls =
      "(f0)\n(f1 1)\n(f2 1 2)\n(f3 1 2 3)\n(fnil)\n(fq 1 2)\n(f4 4)\ncmd\n(f1)\n(f3 1 2 3 4)\n"
      "(mapcar 'f1 '(1 2))\n(apply 'f2 '(3 4))\n";
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "prog.lsp", program);
  e2e::Run plain = e2e::run_icad(dir, "(load \"qv.lsp\")\n(load \"prog.lsp\")\n" + calls);
  e2e::Run debug = e2e::run_icad(dir, "(load \"qv.lsp\")\n(qvdebug \"prog.lsp\")\n" + calls);
  std::string expected = plain.out;
  expected.replace(expected.find("(load \"prog"), 5, "(qvdebug");
  EXPECT_EQ(without_positions(debug.out, "prog.lsp"), without_positions(expected, "prog.lsp"));
  EXPECT_NE(plain.out.find("(ZERO (ONE 1) (1 2) (1 2 3) NOTHING (Q 1 2) (FOUR 4))"),
            std::string::npos)
      << plain.out;
}

}  // namespace
