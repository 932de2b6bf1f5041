// End to end: the built icad loads the built qv.so and runs console sessions. Over 600
// lines: the sessions share the traces of a load and an unload, and each is short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/run_icad.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kLoad = {"SDS_GetGlobals qv",
                     "sds_init 1 \"qv\"",
                     "sds_printf \"\\nLoading QV application.\"",
                     "sds_link 1",
                     "sds_defun qvload 0",
                     "sds_printf \"..\"",
                     "sds_defun c:testlsp 1",
                     "sds_printf \"..\"",
                     "sds_defun testlsp 2",
                     "sds_printf \"..\"",
                     "sds_defun qvcheck 3",
                     "sds_printf \"..\"",
                     "sds_defun qvtracefile 4",
                     "sds_printf \"..\"",
                     "sds_defun qvlisten 5",
                     "sds_printf \"..\"",
                     "sds_defun qvsend 6",
                     "sds_printf \"..\"",
                     "sds_defun qvrecv 7",
                     "sds_printf \"..\"",
                     "sds_defun qvpoll 8",
                     "sds_printf \"..\"",
                     "sds_defun qvprepare 9",
                     "sds_printf \"..\"",
                     "sds_link 1"};
const Lines kUnload = {"sds_undef qvload 0",   "sds_undef c:testlsp 1",   "sds_undef testlsp 2",
                       "sds_undef qvcheck 3",  "sds_undef qvtracefile 4", "sds_undef qvlisten 5",
                       "sds_undef qvsend 6",   "sds_undef qvrecv 7",      "sds_undef qvpoll 8",
                       "sds_undef qvprepare 9"};

// Trace lines from first to last (inclusive) of those starting with "sds_" or "dlg_".
Lines slice(const Lines &trace, std::size_t first, std::size_t last) {
  Lines out;
  for (std::size_t i = first; i <= last && i < trace.size(); ++i) out.push_back(trace[i]);
  return out;
}

TEST(ConsoleSession, StartsLoadsAndUnloadsInOrder) {
  e2e::Run run = e2e::run_icad(e2e::make_work_dir(), "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "\nLoading QV application.....................\nCommand: \n");
  EXPECT_EQ(run.err, "");
  Lines expected = kLoad;
  expected.insert(expected.end(), kUnload.begin(), kUnload.end());
  expected.push_back("sds_link 1");
  EXPECT_EQ(run.trace, expected);
}

TEST(ConsoleSession, FailedDefinitionStopsRegistrationAndReportsStatus3) {
  e2e::Run run = e2e::run_icad(e2e::make_work_dir(), "", {"--fail-defun", "c:testlsp"});
  EXPECT_EQ(run.out, "\nLoading QV application...\nCommand: \n");
  EXPECT_EQ(slice(run.trace, 3, 7), (Lines{"sds_link 1", "sds_defun qvload 0", "sds_printf \"..\"",
                                           "sds_defun c:testlsp 1 -> 0", "sds_link 3"}));

  // A later load request defines all of them again.
  run = e2e::run_icad(e2e::make_work_dir(), ":fail-defun qvload\n:request 100\n:request 100\n");
  Lines again = {"sds_defun qvload 0 -> 0", "sds_link 3"};
  again.insert(again.end(), kLoad.begin() + 4, kLoad.end());  // the definitions, then the link
  EXPECT_EQ(slice(run.trace, kLoad.size(), kLoad.size() + again.size() - 1), again);
}

TEST(ConsoleSession, RequestCodesActOnTheLow16BitsOnly) {
  struct Case {
    const char *request;
    bool deletes;  // the scratch files go
    Lines after;   // trace after the request was sent, before the next sds_link
  } cases[] = {
      {"16", true, {}},  {"65552", true, {}},  // 65536 + 16
      {"17", false, {}}, {"99", false, {}},   {"103", false, {}}, {"101", true, kUnload},
  };
  for (const Case &c : cases) {
    std::string dir = e2e::make_work_dir();
    e2e::write_file(dir + "$work.lsp", "w");
    e2e::write_file(dir + "tmp.$$$", "t");
    // The lost link ends the session before the unload at the end of input.
    e2e::Run run = e2e::run_icad(dir, std::string(":request ") + c.request + "\n:request -1\n");
    Lines expected = c.after;
    expected.push_back("sds_link 1");
    EXPECT_EQ(slice(run.trace, kLoad.size(), kLoad.size() + expected.size() - 1), expected)
        << c.request;
    std::string missing = "<missing>";
    EXPECT_EQ(e2e::read_file(dir + "$work.lsp") == missing, c.deletes) << c.request;
    EXPECT_EQ(e2e::read_file(dir + "tmp.$$$") == missing, c.deletes) << c.request;
  }
}

TEST(ConsoleSession, LostLinkPrintsTheCodeAndExits) {
  e2e::Run run =
      e2e::run_icad(e2e::make_work_dir(), ":exit-returns\n:request -5\n:request 131071\n(foo)\n");
  EXPECT_NE(run.out.find("Command: :request -5\nERROR: Unable to link with IntelliCAD - -5\n"
                         "Command: :request 131071\nERROR: Unable to link with "
                         "IntelliCAD - -1\nCommand: (foo)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(slice(run.trace, kLoad.size(), kLoad.size() + 5),
            (Lines{"sds_printf \"\\nERROR: Unable to link with IntelliCAD - -5\"", "sds_exit -1",
                   "sds_link 1", "sds_printf \"\\nERROR: Unable to link with IntelliCAD - -1\"",
                   "sds_exit -1", "sds_link 1"}));

  // Without :exit-returns the exit ends the session at once.
  run = e2e::run_icad(e2e::make_work_dir(), ":request -1\n(foo)\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.trace.back(), "sds_exit -1");
  EXPECT_EQ(run.out.find("(foo)"), std::string::npos);
}

TEST(ConsoleSession, TraceDirectiveShowsTheCallsSinceTheLastDirective) {
  e2e::Run run = e2e::run_icad(e2e::make_work_dir(), ":request 17\n:trace\n:trace\n");
  EXPECT_NE(run.out.find("Command: :trace\nsds_link 1\nCommand: :trace\nCommand: \n"),
            std::string::npos)
      << run.out;
}

TEST(ConsoleSession, CallsShowResultsAndErrorsAndSetTheLinkStatus) {
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "a.lsp", "(defun c:hi (/ msg) (setq msg 1) (princ msg)) ; greet\n");
  e2e::Run run = e2e::run_icad(dir,
                               "(qvload \"a.lsp\")\n"
                               "(qvload \"none.lsp\")\n"
                               "(setq f \"a.lsp\") (qvload f)\n"
                               "(qvload 1 2)\n"
                               "(foo 1)\n"
                               "(qvload \"a.lsp\"\n"
                               ")\n"
                               "(qvload \"a.lsp\"))\n"
                               "nothing\n"
                               "!f\n"
                               ":invoke 0 \"a.lsp\"\n"
                               ":bogus\n"
                               ":request -1\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "\nLoading QV application.....................\n"
            "Command: (qvload \"a.lsp\")\nnil\n"
            "Command: (qvload \"none.lsp\")\n; error: file not found in QVLOAD\n"
            "Command: (setq f \"a.lsp\") (qvload f)\n\"a.lsp\"\nnil\n"
            "Command: (qvload 1 2)\n; error: wrong args. in call to QVLOAD\n"
            "Command: (foo 1)\n; error: no function definition: FOO\n"
            "Command: (qvload \"a.lsp\"\n(_> )\nnil\n"
            "Command: (qvload \"a.lsp\"))\nnil\n; error: extra right paren on input\n"
            "Command: nothing\n; error: unknown command: nothing\n"
            "Command: !f\n\"a.lsp\"\n"
            "Command: :invoke 0 \"a.lsp\"\nnil\n"
            "Command: :bogus\n; error: unknown directive: :bogus\n"
            "Command: :request -1\nERROR: Unable to link with IntelliCAD - -1\n");
  EXPECT_EQ(e2e::read_file(dir + "$work.lsp"),
            "((: 1 defun) c:hi (/ msg) ((: 1 setq) msg 1) ((: 1 princ) msg)) \r\n");
  // The status given to sds_link after each call: 1 after success, 3 after a failure.
  Lines links;
  for (const std::string &line : run.trace) {
    if (line.rfind("sds_link", 0) == 0) links.push_back(line);
  }
  EXPECT_EQ(links, (Lines{"sds_link 1", "sds_link 1", "sds_link 1", "sds_link 3", "sds_link 1",
                          "sds_link 3", "sds_link 1", "sds_link 1", "sds_link 1"}));
}

// The debugger's work file runs as the source does: the quoted lambda passed to mapcar is
// still applied as a function, its body's calls and the passes of the one-line repeat are
// seen by the marker function, and the definitions read as a list.
TEST(ConsoleSession, PreparedWorkFileRunsAndItsDefinitionsRead) {
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "a.lsp",
                  "(defun twice (l / r)\n"
                  "  (setq r (mapcar '(lambda (x) (* x 2)) l))\n"
                  "  (repeat 2 (setq r (cons 0 r)))\n"
                  "  r)\n"
                  "(defun c:Go (a ; first\n"
                  "             b) (twice (list a b)))\n");
  e2e::Run run = e2e::run_icad(dir,
                               "(qvprepare \"a.lsp\")\n"
                               "(read ::Work_defs)\n"
                               "(defun : (n f) (setq seen (cons n seen)) f)\n"
                               "(load \"$work.lsp\")\n"
                               "(c:Go 1 2)\n"
                               "(reverse seen)\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "\nLoading QV application.....................\n"
            "Command: (qvprepare \"a.lsp\")\nnil\n"
            "Command: (read ::Work_defs)\n((TWICE \"twice\" 1 (L / R)) (C:GO \"c:Go\" 5 (A B)))\n"
            "Command: (defun : (n f) (setq seen (cons n seen)) f)\n:\n"
            "Command: (load \"$work.lsp\")\nC:GO\n"
            "Command: (c:Go 1 2)\n(0 0 2 4)\n"
            "Command: (reverse seen)\n(1 5 6 6 2 2 -2 -2 3 -3 3 -3 3)\n"
            "Command: \n");
}

TEST(ConsoleSession, InvokeDirectiveReadsItsArgumentsAsTheCommandLineDoes) {
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "a.lsp", "(f)\n");
  e2e::Run run = e2e::run_icad(dir,
                               ":invoke x\n"
                               ":invoke 0 (a\n"
                               ":invoke 0 \"a.lsp\" )\n"
                               ":invoke 0 \"a.lsp\"\n"
                               ":invoke 0 \"b\" abc (1 . 2.5) t 1e20\n");
  EXPECT_EQ(run.out,
            "\nLoading QV application.....................\n"
            "Command: :invoke x\n; error: :invoke needs a function code\n"
            "Command: :invoke 0 (a\n; error: malformed list on input\n"
            "Command: :invoke 0 \"a.lsp\" )\n; error: extra right paren on input\n"
            "Command: :invoke 0 \"a.lsp\"\nnil\n"
            "Command: :invoke 0 \"b\" abc (1 . 2.5) t 1e20\n"
            "; error: wrong args. in call to QVLOAD\n"
            "Command: \n");
  // Arguments reach the application as a call from LISP passes them.
  Lines args;
  for (const std::string &line : run.trace) {
    if (line.rfind("sds_getargs", 0) == 0) args.push_back(line);
  }
  EXPECT_EQ(args,
            (Lines{"sds_getargs -> (\"a.lsp\")", "sds_getargs -> (\"b\" ABC (1 2.5) T 1.0e+020)"}));
}

TEST(ConsoleSession, InputEndingInsideAFormIsAnErrorAndStillUnloads) {
  e2e::Run run = e2e::run_icad(e2e::make_work_dir(), "(qvload \"a.lsp\"\n  \"b");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "\nLoading QV application.....................\n"
            "Command: (qvload \"a.lsp\"\n(_>   \"b\n(\"_> \n"
            "; error: malformed string on input\n"
            "Command: \n");
  EXPECT_EQ(slice(run.trace, kLoad.size(), kLoad.size() + kUnload.size() - 1), kUnload);
}

TEST(ConsoleSession, ListingCommandAsksForTheFileAndRemembersIt) {
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "a.lsp", "(defun f (a)\n  (g \")\"))\n");
  e2e::Run run = e2e::run_icad(dir, "testlsp\na.lsp\ntestlsp\n\n!::Current_filename\ntestlsp\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Command: testlsp\nFile to test: a.lsp\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Command: testlsp\nFile to test <a.lsp>: \n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Command: !::Current_filename\n\"a.lsp\"\n"), std::string::npos);
  EXPECT_NE(run.out.find("|    1  (defun f (a)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("|    0    (g \")\"))"), std::string::npos) << run.out;
  // The last call meets the end of input: the file dialog is cancelled, quietly.
  EXPECT_NE(run.out.find("Command: testlsp\nFile to test <a.lsp>: \nnil\nCommand: \n"),
            std::string::npos)
      << run.out;
  Lines getfiled;
  for (const std::string &line : run.trace) {
    if (line.rfind("sds_getfiled", 0) == 0) getfiled.push_back(line);
  }
  EXPECT_EQ(getfiled, (Lines{"sds_getfiled \"File to test\" null \"lsp\" 14 -> \"a.lsp\"",
                             "sds_getfiled \"File to test\" \"a.lsp\" \"lsp\" 14 -> \"a.lsp\"",
                             "sds_getfiled \"File to test\" \"a.lsp\" \"lsp\" 14 -> cancel"}));
}

TEST(ConsoleProgram, RefusesWhatItCannotRun) {
  std::string dir = e2e::make_work_dir();
  struct Case {
    Lines options;
    std::string err;
  } cases[] = {
      {{"--app", dir + "missing.so"},
       "icad: cannot load application " + dir + "missing.so: " + dir +
           "missing.so: cannot open shared object file: No such file or directory\n"},
      {{"--app", "libm.so.6"}, "icad: no SDS_EntryPoint in libm.so.6\n"},
      {{"--bogus"}, "icad: unknown option: --bogus\nTry 'icad --help'.\n"},
      {{"extra.txt"}, "icad: more than one script: session.txt\nTry 'icad --help'.\n"},
  };
  for (const Case &c : cases) {
    e2e::Run run = e2e::run_icad(dir, "", c.options);
    EXPECT_EQ(run.status, 2) << c.options[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST(ConsoleProgram, ReportsListsLeakedOrReleasedAgainstTheRules) {
  std::string dir = e2e::make_work_dir();
  e2e::Run run = e2e::run_icad(dir, "(setq kept 5)\n(keep)\n(keep)\n(free-args 1)\n",
                               {"--app", QV_CARELESS_APP});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "icad: the application left a list unreleased: #1 from sds_getsym kept\n"
            "icad: the application left a list unreleased: #2 from sds_getsym kept\n"
            "icad: the application broke a list ownership rule: sds_relrb: the argument "
            "list belongs to the host\n");
}

}  // namespace

namespace {

TEST(ConsoleExamples, SessionRunsCleanly) {
  const char *source = std::getenv("QV_SOURCE_DIR");
  if (source == nullptr) source = QV_SOURCE_DIR_DEFAULT;
  std::string dir = e2e::make_work_dir();
  std::string examples = std::string(source) + "/examples/";
  ASSERT_EQ(mkdir((dir + "examples").c_str(), 0755), 0);
  e2e::write_file(dir + "examples/hello.lsp", e2e::read_file(examples + "hello.lsp"));
  e2e::Run run = e2e::run_icad(dir, e2e::read_file(examples + "session.txt"));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find("; error:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("|    1  (defun greet (name / msg)"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// The lines of the trace that start with prefix.
Lines traced(const e2e::Run &run, const std::string &prefix) {
  Lines out;
  for (const std::string &line : run.trace) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

TEST(ConsoleLisp, ApplicationFunctionsAreCallableFromInsideEvaluation) {
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "a.lsp", "(princ 1)\n");
  e2e::Run run = e2e::run_icad(dir,
                               "(defun work (f) (qvload f))\n"
                               "(work \"a.lsp\")\n"
                               "(mapcar 'qvload '(\"a.lsp\" \"a.lsp\"))\n"
                               "(mapcar '(lambda (f) (list f (qvload f))) '(\"a.lsp\"))\n"
                               "(defun safe (f / r) (setq r (qvload f)) (list 'done r))\n"
                               "(safe \"none.lsp\")\n"
                               "(defun *error* (m) (princ (strcat \"trapped: \" m)) (princ))\n"
                               "(safe \"none.lsp\")\n"
                               "(type qvload)\n"
                               "qvload\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Command: (work \"a.lsp\")\nnil\n"
                         "Command: (mapcar 'qvload '(\"a.lsp\" \"a.lsp\"))\n(nil nil)\n"
                         "Command: (mapcar '(lambda (f) (list f (qvload f))) '(\"a.lsp\"))\n"
                         "((\"a.lsp\" nil))\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Command: (safe \"none.lsp\")\n; error: file not found in QVLOAD\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Command: (safe \"none.lsp\")\ntrapped: file not found in QVLOAD\n"
                         "Command: (type qvload)\nEXRXSUBR\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Command: qvload\n; error: unknown command: qvload\n"), std::string::npos)
      << run.out;
  // Each call went to the application with its evaluated argument.
  EXPECT_EQ(traced(run, "sds_getargs"),
            (Lines{"sds_getargs -> (\"a.lsp\")", "sds_getargs -> (\"a.lsp\")",
                   "sds_getargs -> (\"a.lsp\")", "sds_getargs -> (\"a.lsp\")",
                   "sds_getargs -> (\"none.lsp\")", "sds_getargs -> (\"none.lsp\")"}));
}

TEST(ConsoleLisp, TheApplicationReadsAndWritesTheEvaluatorsVariables) {
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "a.lsp", "(f x)\n");
  e2e::Run run = e2e::run_icad(dir,
                               "(setq ::Current_filename (strcat \"a\" \".lsp\"))\n"
                               "testlsp\n"
                               "\n"
                               "(list (type ::_did) (= ::_did ::_did))\n"
                               "(setq ::d_id \"not a number\")\n"
                               "(testlsp \"a.lsp\")\n");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("File to test <a.lsp>: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("(list (type ::_did) (= ::_did ::_did))\n(INT T)\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(traced(run, "sds_putsym ::_did").size(), 2u);
  EXPECT_EQ(traced(run, "sds_getsym ::d_id"),
            (Lines{"sds_getsym ::d_id -> nil", "sds_getsym ::d_id -> #3 \"not a number\""}));
}

TEST(ConsoleLisp, LoadLooksInTheCurrentDirectoryThenBesideTheApplication) {
  std::string dir = e2e::make_work_dir();
  ASSERT_EQ(mkdir((dir + "app").c_str(), 0755), 0);
  const char *build = std::getenv("QV_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  ASSERT_EQ(symlink((std::string(build) + "/qv.so").c_str(), (dir + "app/qv.so").c_str()), 0);
  e2e::write_file(dir + "app/tools.lsp", "(defun tools-ok () 'beside-the-app)\r\n");
  e2e::write_file(dir + "mine.lsp", "(defun mine () (qvload \"mine.lsp\") 'here)\n");
  e2e::Run run = e2e::run_icad(dir, "(load \"tools\")\n(tools-ok)\n(load \"mine\")\n(mine)\n",
                               {"--app", dir + "app/qv.so"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Command: (load \"tools\")\nTOOLS-OK\nCommand: (tools-ok)\n"
                         "BESIDE-THE-APP\nCommand: (load \"mine\")\nMINE\nCommand: (mine)\nHERE\n"),
            std::string::npos)
      << run.out;
}

TEST(ConsoleLisp, OpenFormsAskForMoreShowingTheParenthesesStillOpen) {
  e2e::Run run =
      e2e::run_icad(e2e::make_work_dir(), "(list 1\n(list 2\n\"a\nb\"))\n(setq s \"x\") !s\n");
  EXPECT_NE(run.out.find("Command: (list 1\n(_> (list 2\n((_> \"a\n((\"_> b\"))\n"
                         "(1 (2 \"a\\nb\"))\nCommand: (setq s \"x\") !s\n\"x\"\n"),
            std::string::npos)
      << run.out;
}

// Runs icad with input written in two parts, and Ctrl-C (SIGINT) sent between them.
std::string interrupted(const std::string &before, const std::string &after) {
  std::string dir = e2e::make_work_dir();
  e2e::write_file(dir + "before.txt", before);
  e2e::write_file(dir + "after.txt", after);
  const char *build = std::getenv("QV_BUILD_DIR");
  std::string command = "cd '" + dir + "' && mkfifo in.fifo && { '" + e2e::icad_path() +
                        "' --app '" + build +
                        "/qv.so' < in.fifo > out.txt 2> err.txt & pid=$!; { cat before.txt; "
                        "sleep 0.7; kill -INT $pid; sleep 0.5; cat after.txt; } > in.fifo; "
                        "wait $pid; }";
  int status = std::system(command.c_str());
  EXPECT_NE(status, -1);
  return e2e::read_file(dir + "out.txt");
}

TEST(ConsoleLisp, CtrlCCancelsTheEvaluationOrTheLineAndTheSessionGoesOn) {
  std::string out = interrupted("(defun spin () (while T (setq n 1)))\n(spin)\n", "(+ 1 2)\n");
  EXPECT_NE(out.find("Command: (spin)\n; error: Function cancelled\nCommand: (+ 1 2)\n3\n"),
            std::string::npos)
      << out;
  out = interrupted("(setq a\n", "(+ 1 2)\n");
  EXPECT_NE(out.find("Command: (setq a\n(_> \n*Cancel*\nCommand: (+ 1 2)\n3\n"), std::string::npos)
      << out;
  // A prompt of the application's (the file dialog of testlsp) is cancelled too, and the
  // next line is a command again.
  out = interrupted("testlsp\n", "(+ 1 2)\n");
  EXPECT_NE(out.find("Command: testlsp\nFile to test: \n*Cancel*\nnil\nCommand: (+ 1 2)\n3\n"),
            std::string::npos)
      << out;
}

// The value comes right after what the form printed, on the same line, as in the host.
TEST(ConsoleLisp, ValuesFollowWhatTheFormPrinted) {
  e2e::Run run = e2e::run_icad(e2e::make_work_dir(),
                               "(prin1 'a)\n(princ \"x\\n\")\n(progn (princ \"abc\") 5)\n"
                               "(princ)\n!(princ)\n(car 1)\n");
  EXPECT_NE(run.out.find("Command: (prin1 'a)\nAA\nCommand: (princ \"x\\n\")\nx\n\"x\\n\"\n"
                         "Command: (progn (princ \"abc\") 5)\nabc5\nCommand: (princ)\n"
                         "Command: !(princ)\nCommand: (car 1)\n"
                         "; error: bad argument type: consp 1\n"),
            std::string::npos)
      << run.out;
}

// read-char hands out a line typed a character at a time, its end as 10; read-line takes
// what it left.
TEST(ConsoleLisp, ReadCharTakesTheLineTypedOneCharacterAtATime) {
  e2e::Run run = e2e::run_icad(e2e::make_work_dir(),
                               "(list (read-char) (read-char) (read-line))\nabc\n"
                               "(list (read-char) (read-char) (read-char))\nx\n\n"
                               "(read-line)\nwhole line\n(read-char)\n");
  EXPECT_NE(run.out.find("(list (read-char) (read-char) (read-line))\nabc\n(97 98 \"c\")\n"
                         "Command: (list (read-char) (read-char) (read-char))\nx\n\n"
                         "(120 10 10)\nCommand: (read-line)\nwhole line\n\"whole line\"\n"
                         "Command: (read-char)\nnil\n"),
            std::string::npos)
      << run.out;
}

// --- At a terminal -------------------------------------------------------------------------

// What a terminal shows of output: its lines, with carriage returns, backspaces and "erase
// to the end of the line" applied, other escape sequences dropped.
Lines screen_lines(const std::string &out) {
  Lines lines(1);
  std::size_t col = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    std::string &line = lines.back();
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (c == '\b') {
      if (col > 0) --col;
    } else if (c == '\x1b') {
      std::size_t end = i + 1;
      if (end < out.size() && out[end] == '[') {
        ++end;
        while (end < out.size() && !(out[end] >= '@' && out[end] <= '~')) ++end;
        if (end < out.size() && out[end] == 'K' && col < line.size()) line.resize(col);
        if (end < out.size() && out[end] == 'G')  // to a column, counted from 1
          col = static_cast<std::size_t>(std::max(1, std::atoi(out.c_str() + i + 2)) - 1);
      }
      i = end;
    } else if (static_cast<unsigned char>(c) >= ' ') {
      if (col < line.size()) {
        line[col] = c;
      } else {
        line.resize(col, ' ');
        line.push_back(c);
      }
      ++col;
    }
  }
  return lines;
}

struct TerminalRun {
  int status = -1;
  std::string out;  // all the bytes the terminal got
  Lines screen;     // screen_lines(out)
};

// Runs icad on a pseudo-terminal: for each step, waits until the output shows its text
// (after what the earlier steps waited for), then types its keys; then waits for the end.
TerminalRun run_in_terminal(const std::vector<std::pair<std::string, std::string>> &steps) {
  TerminalRun run;
  std::string dir = e2e::make_work_dir();
  const char *build = std::getenv("QV_BUILD_DIR");
  if (build == nullptr) return run;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  std::string slave = ptsname(master);
  std::string icad = e2e::icad_path(), app = std::string(build) + "/qv.so";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    execl(icad.c_str(), icad.c_str(), "--app", app.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // Reads what comes within ms milliseconds; false at the end (the program closed it).
  auto read_some = [&](int ms) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    run.out.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t seen = 0;
  bool open = true;
  for (const auto &step : steps) {
    for (int waited = 0; open && run.out.find(step.first, seen) == std::string::npos; ++waited) {
      if (waited > 100) {
        ADD_FAILURE() << "the terminal never showed: " << step.first << "\n" << run.out;
        break;
      }
      open = read_some(100);
    }
    std::size_t at = run.out.find(step.first, seen);
    if (at != std::string::npos) seen = at + step.first.size();
    // Typing starts a moment after the prompt, as a person's does: the line editor may drop
    // what was typed before it took the terminal.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    open = read_some(0);
    if (write(master, step.second.data(), step.second.size()) < 0) break;
  }
  for (int waited = 0; open && waited < 100; ++waited) open = read_some(100);
  if (open) {
    ADD_FAILURE() << "the program did not end\n" << run.out;
    kill(pid, SIGKILL);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  close(master);
  run.screen = screen_lines(run.out);
  return run;
}

bool has_line_editing() {
  return e2e::read_file(e2e::icad_path()).find("libedit.so") != std::string::npos;
}

// Ctrl-D ends the session on a clean line; errors seen at a terminal do not make it fail.
TEST(ConsoleTerminal, CtrlDEndsCleanlyAndErrorsSeenDoNotMakeTheExitFail) {
  TerminalRun run = run_in_terminal({{"Command: ", "(car 1)\r"}, {"Command: ", "\x04"}});
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_GE(run.screen.size(), 2u) << run.out;
  EXPECT_NE(std::find(run.screen.begin(), run.screen.end(), "; error: bad argument type: consp 1"),
            run.screen.end())
      << run.out;
  // The last line shown is the prompt alone (no "^D"), and the line is ended.
  EXPECT_EQ(run.screen[run.screen.size() - 2], "Command: ") << run.out;
  EXPECT_EQ(run.screen.back(), "") << run.out;
  // The same from a script fails.
  EXPECT_EQ(e2e::run_icad(e2e::make_work_dir(), "(car 1)\n").status, 1);
}

// Ctrl-C at the application's file prompt cancels it; the next line is a command.
TEST(ConsoleTerminal, CtrlCCancelsTheApplicationsPrompt) {
  TerminalRun run = run_in_terminal({{"Command: ", "testlsp\r"},
                                     {"File to test: ", "\x03"},
                                     {"Command: ", "(+ 1 2)\r"},
                                     {"Command: ", "\x04"}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(std::find(run.screen.begin(), run.screen.end(), "*Cancel*"), run.screen.end())
      << run.out;
  EXPECT_NE(std::find(run.screen.begin(), run.screen.end(), "3"), run.screen.end()) << run.out;
}

// At the debugger's stop prompt, Ctrl-C cancels the line being typed and the prompt comes
// back; the end of the input asks before ending the command; (exit) ends it.
TEST(ConsoleTerminal, TheStopPromptKeepsTheSession) {
  const char *source = std::getenv("QV_SOURCE_DIR");
  if (source == nullptr) source = QV_SOURCE_DIR_DEFAULT;
  std::string program = std::string(source) + "/tests/e2e/debugger/slopes.lsp";
  TerminalRun run = run_in_terminal({{"Command: ", "(load \"qv.lsp\")\r"},
                                     {"Command: ", "(qvbreak 6)\r"},
                                     {"Command: ", "(qvdebug \"" + program + "\")\r"},
                                     {"go on>: ", "(+ rad"},
                                     {"(+ rad", "\x03"},
                                     {"*Cancel*", "rad\r"},
                                     {"go on>: ", "\x04"},
                                     {"<No>: ", "n\r"},
                                     {"go on>: ", "(exit)\r"},
                                     {"; command aborted", ""},
                                     {"Command: ", "\x04"}});
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char *line : {"*Cancel*", "0.5", "; command aborted"})
    EXPECT_NE(std::find(run.screen.begin(), run.screen.end(), line), run.screen.end())
        << line << "\n"
        << run.out;
  EXPECT_NE(run.out.find("End of input: end the command? [Yes/No] <No>: "), std::string::npos)
      << run.out;
}

// A form typed over several lines comes back from the history whole.
TEST(ConsoleTerminal, HistoryRecallsAFormTypedOverSeveralLinesWhole) {
  if (!has_line_editing()) GTEST_SKIP() << "icad was built without line editing";
  TerminalRun run = run_in_terminal({{"Command: ", "(list 1\r"},
                                     {"(_> ", "2)\r"},
                                     {"Command: ", "\x1b[A\r"},
                                     {"Command: ", "\x04"}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(std::find(run.screen.begin(), run.screen.end(), "Command: (list 1 2)"),
            run.screen.end())
      << run.out;
}

}  // namespace
