// End to end: the debugger's LISP side (qv.lsp, beside the built qv.so) in the console.
//
// Each session script under examples/ and tests/e2e/ has its transcript beside it
// (NAME.txt, NAME.out): the console's output must match it byte for byte. The same scripts
// run under Wine with the Windows build (scripts/wine-e2e.sh). Set QV_UPDATE_TRANSCRIPTS=1
// to write the transcripts from this build instead of checking them (then read the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/run_icad.h"

namespace {

namespace fs = std::filesystem;

std::string source_dir() {
  const char *dir = std::getenv("QV_SOURCE_DIR");
  return dir != nullptr ? dir : QV_SOURCE_DIR_DEFAULT;
}

// A work directory holding the session inputs where the scripts expect them, as
// wine-e2e.sh lays them out.
std::string session_dir() {
  std::string dir = e2e::make_work_dir();
  for (const char *part : {"examples", "tests/e2e/debugger", "tests/e2e/roundtrip"}) {
    fs::create_directories(dir + part);
    fs::copy(source_dir() + "/" + part, dir + part, fs::copy_options::recursive);
  }
  return dir;
}

bool updating() {
  const char *update = std::getenv("QV_UPDATE_TRANSCRIPTS");
  return update != nullptr && std::string(update) == "1";
}

TEST(DebuggerSessions, MatchTheirTranscripts) {
  struct Case {
    const char *script;  // without .txt
    int status;          // 1 when a call in it fails
  } cases[] = {
      {"examples/debug", 1},                 // the README's demo: an error pinpointed
      {"tests/e2e/debugger/error", 1},       // positions, trails, handlers of the program's own
      {"tests/e2e/debugger/trace", 0},       // qvtrace
      {"tests/e2e/debugger/break", 0},       // qvbreak with scripted answers
      {"tests/e2e/debugger/cover", 0},       // qvcover and qvhits
      {"tests/e2e/debugger/lambdas", 0},     // function values through the work file
      {"tests/e2e/debugger/stack", 1},       // the stack three calls deep; break on error
      {"tests/e2e/debugger/step", 1},        // a function breakpoint, steps, abort
      {"tests/e2e/debugger/cond", 1},        // conditional breakpoint, watches, wrong input
      {"tests/e2e/debugger/ftrace", 1},      // the nested trace of a recursive function
      {"tests/e2e/debugger/lcov", 0},        // the counts as an lcov tracefile
      {"tests/e2e/debugger/story", 1},       // doc/debugger.md's walk-through
      {"tests/e2e/debugger/caught", 1},      // a caught error's frames go; abort
      {"tests/e2e/debugger/loaderror", 1},   // a load that fails: its stack, its variables
      {"tests/e2e/debugger/loadstep", 0},    // breakpoints and steps while the file loads
      {"tests/e2e/debugger/loadtrace", 1},   // traces and counts of the load
      {"tests/e2e/roundtrip/roundtrip", 0},  // the round trip, for the Wine runs
  };
  for (const Case &c : cases) {
    std::string script = source_dir() + "/" + c.script + ".txt";
    std::string transcript = source_dir() + "/" + c.script + ".out";
    e2e::Run run = e2e::run_icad(session_dir(), e2e::read_file(script));
    if (updating()) {
      e2e::write_file(transcript, run.out);
    } else {
      EXPECT_EQ(run.out, e2e::read_file(transcript)) << c.script;
    }
    EXPECT_EQ(run.status, c.status) << c.script << "\n" << run.out;
    EXPECT_EQ(run.err, "") << c.script;
  }
}

// The tracefile qvlcov writes is one that lcov's own tools read: its summary and genhtml's
// report agree with the counts (checked when lcov is installed).
TEST(DebuggerCoverage, TracefileIsReadByLcov) {
  std::string dir = session_dir();
  e2e::Run run = e2e::run_icad(dir, e2e::read_file(source_dir() + "/tests/e2e/debugger/lcov.txt"));
  ASSERT_EQ(run.status, 0) << run.out;
  std::string info = e2e::read_file(dir + "tally.info");
  EXPECT_EQ(info.rfind("TN:\nSF:tests/e2e/debugger/tally.lsp\nDA:2,1\n", 0), 0u) << info;
  EXPECT_NE(info.find("DA:4,3\nDA:5,1\nDA:6,2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DA:15,0\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nLF:17\nLH:15\nend_of_record\n"), std::string::npos) << info;
  if (std::system("lcov --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "lcov is not installed";
  std::string cd = "cd '" + dir + "' && ";
  ASSERT_EQ(std::system((cd + "lcov --summary tally.info >summary.txt 2>&1").c_str()), 0);
  EXPECT_NE(e2e::read_file(dir + "summary.txt").find("88.2% (15 of 17 lines)"), std::string::npos)
      << e2e::read_file(dir + "summary.txt");
  ASSERT_EQ(std::system((cd + "genhtml -q -o html tally.info >genhtml.txt 2>&1").c_str()), 0)
      << e2e::read_file(dir + "genhtml.txt");
  // The report's page of the source itself, with its lines and their counts.
  EXPECT_NE(e2e::read_file(dir + "html/debugger/tally.lsp.gcov.html").find("c:tally"),
            std::string::npos);
}

// The console's output of a session that loads qv.lsp, then the program with LOADER
// ("load" or "qvdebug"), then runs its command.
std::string run_program(const std::string &program, const std::string &command,
                        const std::string &loader, int *status) {
  e2e::Run run = e2e::run_icad(
      session_dir(), "(load \"qv.lsp\")\n(" + loader + " \"" + program + "\")\n" + command + "\n");
  *status = run.status;
  EXPECT_EQ(run.err, "") << program;
  // The one line that differs on purpose: the command that loads the program.
  std::string echo = "Command: (" + loader + " \"" + program;
  std::size_t at = run.out.find(echo);
  if (at != std::string::npos) run.out.replace(at, echo.size(), "Command: (LOAD \"" + program);
  return run.out;
}

TEST(DebuggerRoundTrip, ProgramsPrintTheSameFromTheirWorkFile) {
  struct Case {
    const char *program;
    const char *command;
    const char *sample;  // a piece of the output that shows the program ran
  } cases[] = {
      {"tests/e2e/roundtrip/bom.lsp", "bom", "HEB240      6       19.2\n"},
      {"tests/e2e/roundtrip/naming.lsp", "naming", "3 to fix\n"},
      {"tests/e2e/roundtrip/report.lsp", "report", "total: 71.87 m2 in 5 rooms\n"},
      {"tests/e2e/debugger/lambdas.lsp", "lambdas", "(2 3 4)"},
      {"tests/e2e/debugger/tally.lsp", "tally", "600 x 2\n"},
  };
  for (const Case &c : cases) {
    int plain_status = -1;
    int debug_status = -1;
    std::string plain = run_program(c.program, c.command, "load", &plain_status);
    std::string debugged = run_program(c.program, c.command, "qvdebug", &debug_status);
    EXPECT_EQ(debugged, plain) << c.program;
    EXPECT_EQ(debug_status, plain_status) << c.program;
    EXPECT_EQ(plain_status, 0) << plain;
    EXPECT_EQ(plain.find("; error"), std::string::npos) << plain;
    EXPECT_NE(plain.find(c.sample), std::string::npos) << plain;
  }
}

}  // namespace
