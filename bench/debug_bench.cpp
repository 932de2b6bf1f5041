// What debugging costs: call-heavy programs run from their source and from their work file
// with the debugger's LISP side (lisp/qv.lsp) loaded, in the stand-in's evaluator. The
// slowdown of a mode is its time over the Plain time of the same program.
//
// Each benchmark loads the program once, then times one run of its entry call:
// - Plain: the source;
// - Bare: the work file with a marker that only returns the function (what the evaluator
//   costs for one more user call per marked call);
// - Debug: (qvdebug "FILE") with qv:stacking nil, tracking positions only (the error
//   position and the trail of the command);
// - Stack: (qvdebug "FILE") as a user runs it: positions and the call stack, kept by the
//   stand-ins of the file's functions;
// - Count: the same with (qvcount T), every line's arrivals counted;
// - Break: with a breakpoint on a line the program never reaches;
// - Trace: with (qvtrace T), every call printed (to nowhere).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "instrument/instrumenter.h"
#include "standin/lisp/eval.h"

namespace {

// Fibonacci as it is usually written, one call per line: the marker runs for every call,
// and the program arrives at a new line at almost every one.
const char kFib[] =
    "(defun fib (n)\n"
    "  (if (< n 2)\n"
    "    n\n"
    "    (+ (fib (- n 1))\n"
    "       (fib (- n 2)))))\n";

// An office-style loop: strings, association lists and user functions on several lines.
const char kTally[] =
    "(defun key-of (i) (strcat \"L\" (itoa (rem i 17))))\n"
    "(defun bump (key alist / old)\n"
    "  (if (setq old (assoc key alist))\n"
    "    (subst (cons key (1+ (cdr old))) old alist)\n"
    "    (cons (cons key 1) alist)))\n"
    "(defun tally (n / i counts)\n"
    "  (setq i 0)\n"
    "  (while (< i n)\n"
    "    (setq counts (bump (key-of i) counts)\n"
    "          i (1+ i)))\n"
    "  (length counts))\n";

// A tight loop of user calls on one line.
const char kCalls[] =
    "(defun inc (x) (1+ x))\n"
    "(defun calls (n / i) (setq i 0) (while (< i n) (setq i (inc i))) i)\n";

// A loop over many lines: 34 lines arrived at in turn, more than any short memory of recent
// lines holds.
std::string make_spread() {
  std::string text = "(defun spread (n / i a)\n  (setq i 0 a 0)\n  (while (< i n)\n";
  for (int k = 0; k < 32; ++k) text += "    (setq a (+ a " + std::to_string(k % 7 + 1) + "))\n";
  return text + "    (setq i (1+ i)))\n  a)\n";
}
const std::string kSpread = make_spread();

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

enum Mode { kPlain, kBare, kDebug, kStack, kCount, kBreak, kTrace };

// Runs `call` in an evaluator that has loaded `program`: as it is, or as its work file. The
// debugged modes run qvdebug in a scratch folder that holds the program and its work file
// (written here, as the add-on's qvload would).
void run(benchmark::State &state, const char *program, const char *call, Mode mode) {
  lisp::Environment env;
  env.write = [](const std::string &) {};
  lisp::Interp interp(env);
  std::filesystem::path old_dir = std::filesystem::current_path();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "qv_debug_bench";
  if (mode == kPlain) {
    interp.eval_text(program);
  } else {
    std::string side = read_file(QV_SOURCE_DIR "/lisp/qv.lsp");
    if (side.empty()) {
      state.SkipWithError("cannot read lisp/qv.lsp");
      return;
    }
    interp.eval_text(side);
    if (mode == kBare) {
      interp.eval_text("(defun : (qv:ln qv:fn) qv:fn)");
      interp.eval_text(qv::instrument_text(program));
    } else {
      std::filesystem::create_directories(dir);
      std::filesystem::current_path(dir);
      write_file("prog.lsp", program);
      write_file("$work.lsp", qv::instrument_text(program));
      if (mode == kDebug) interp.eval_text("(setq qv:stacking nil)");
      interp.eval_text("(defun qvload (f) nil) (qvdebug \"prog.lsp\")");
      if (mode == kCount) interp.eval_text("(qvcount T)");
      if (mode == kBreak) interp.eval_text("(qvbreak 100000)");
      if (mode == kTrace) interp.eval_text("(qvtrace T)");
    }
  }
  for (auto _ : state) {
    lisp::Value value = interp.eval_text(call);
    benchmark::DoNotOptimize(value);
  }
  std::filesystem::current_path(old_dir);
}

#define QV_DEBUG_MODE(name, program, call, mode) \
  BENCHMARK_CAPTURE(run, name##mode, program, call, k##mode)->Unit(benchmark::kMillisecond)
#define QV_DEBUG_BENCH(name, program, call)  \
  QV_DEBUG_MODE(name, program, call, Plain); \
  QV_DEBUG_MODE(name, program, call, Bare);  \
  QV_DEBUG_MODE(name, program, call, Debug); \
  QV_DEBUG_MODE(name, program, call, Stack); \
  QV_DEBUG_MODE(name, program, call, Count); \
  QV_DEBUG_MODE(name, program, call, Break); \
  QV_DEBUG_MODE(name, program, call, Trace)

QV_DEBUG_BENCH(Fib, kFib, "(fib 20)");
QV_DEBUG_BENCH(Tally, kTally, "(tally 20000)");
QV_DEBUG_BENCH(Calls, kCalls, "(calls 100000)");
QV_DEBUG_BENCH(Spread, kSpread.c_str(), "(spread 2000)");

}  // namespace

BENCHMARK_MAIN();
