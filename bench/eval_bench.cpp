// Speed of plain evaluation in the stand-in's LISP: call-heavy programs, reported as user
// function calls per second (the "calls_per_second" counter).
#include <benchmark/benchmark.h>

#include <string>

#include "standin/lisp/eval.h"
#include "standin/lisp/printer.h"

namespace {

// Defines the program, then evaluates call once per iteration; each run makes `calls`
// calls of user functions.
void run_program(benchmark::State &state, const char *program, const char *call, double calls) {
  lisp::Interp in;
  in.eval_text(program);
  lisp::Value last;
  for (auto _ : state) {
    last = in.eval_text(call);
    benchmark::DoNotOptimize(last);
  }
  state.SetLabel(lisp::print(last, true));
  state.counters["calls_per_second"] = benchmark::Counter(
      calls * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Doubly recursive: 242785 calls of fib.
void BM_Fib(benchmark::State &state) {
  run_program(state, "(defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))", "(fib 25)",
              242785);
}
BENCHMARK(BM_Fib)->Unit(benchmark::kMillisecond);

// A loop calling small user functions with locals: 2 calls per turn, 100000 turns, plus the
// loop function itself.
void BM_LoopOfSmallFunctions(benchmark::State &state) {
  run_program(state,
              "(defun add (a b / s) (setq s (+ a b)) s)"
              "(defun twice (x) (add x x))"
              "(defun run (n / i total) (setq i 0 total 0)"
              "  (while (< i n) (setq total (add total (twice 1)) i (1+ i))) total)",
              "(run 100000)", 200001);
}
BENCHMARK(BM_LoopOfSmallFunctions)->Unit(benchmark::kMillisecond);

// mapcar over a lambda and a named function on lists: 2 x 10000 calls.
void BM_Mapcar(benchmark::State &state) {
  run_program(state,
              "(defun square (x) (* x x))"
              "(setq l nil) (repeat 10000 (setq l (cons 3 l)))",
              "(length (mapcar '(lambda (x) (square x)) l))", 20000);
}
BENCHMARK(BM_Mapcar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
