// Fuzz target for the stand-in's LISP evaluator.
//
// Reads the input as LISP and evaluates up to 64 forms, with a step limit, no files and no
// console: a hostile program must end in a value or an error, never a crash, a hang, a
// leak or a sanitizer report. Checks that every error message is one line, and that the
// reader's output reads back: a form printed (without reals, whose text is rounded) and
// read again prints the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/pieces.h"
#include "standin/lisp/eval.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"
#include "standin/lisp/stack.h"

namespace {

using qv_fuzz::check;

bool has_real(const lisp::Value &v, int depth = 0) {
  if (depth > 200) return true;  // too deep to bother
  if (v.is_real()) return true;
  for (const lisp::Value *p = &v; p->is_cons(); p = &p->cons()->cdr) {
    if (has_real(p->cons()->car, depth + 1)) return true;
    if (!p->cons()->cdr.is_list() && p->cons()->cdr.is_real()) return true;
  }
  return false;
}

void run(const std::string &text) {
  lisp::Environment env;
  env.write = [](const std::string &) {};
  env.files = false;
  lisp::Interp in(env);
  in.set_step_limit(20000);
  in.set_memory_limits(1 << 20, 16 << 20);
  lisp::Reader reader(&in.symbols(), text);
  for (int forms = 0; forms < 64; ++forms) {
    lisp::ReadResult r = reader.read();
    if (r.status != lisp::ReadStatus::kForm) break;
    if (!has_real(r.form)) {
      std::string printed = lisp::print(r.form, true);
      lisp::Reader again(&in.symbols(), printed);
      lisp::ReadResult back = again.read();
      check(back.status == lisp::ReadStatus::kForm);
      check(lisp::print(back.form, true) == printed);
    }
    lisp::Interp::Outcome out = in.run(r.form);
    check(out.error.find('\n') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  lisp::run_on_big_stack([&text] { run(text); });
  return 0;
}
