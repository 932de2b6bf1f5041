// Times a LISP program in the stand-in's evaluator the way bench/lisp/*.nl and *.l time it
// in newLISP and PicoLisp: loads FILE, prints the value of (bench), then the best time of
// one (bench) in milliseconds over 5 rounds of 5 calls.
//
// Usage: lisp_time FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "standin/lisp/eval.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/stack.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lisp_time FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "lisp_time: cannot read %s\n", argv[1]);
    return 2;
  }
  int status = 0;
  lisp::run_on_big_stack([&] {
    lisp::Interp in;
    try {
      in.eval_text(text.str());
      std::printf("%s\n", lisp::print(in.eval_text("(bench)"), true).c_str());
      double best = 0;
      for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < 5; ++k) in.eval_text("(bench)");
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (round == 0 || took.count() < best) best = took.count();
      }
      std::printf("%.3f\n", best / 5);
    } catch (const lisp::Error &e) {
      std::fprintf(stderr, "lisp_time: error: %s\n", e.message.c_str());
      status = 1;
    }
  });
  return status;
}
