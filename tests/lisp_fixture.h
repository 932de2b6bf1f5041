// Runs LISP text through a fresh evaluator, form by form as the command line does, and
// returns the transcript: what the forms wrote, then each form's value in prin1 form (none
// for the value of (princ)) or "; error: MESSAGE", each on a line of its own.
#ifndef QV_TESTS_LISP_FIXTURE_H
#define QV_TESTS_LISP_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "standin/lisp/eval.h"
#include "standin/lisp/printer.h"
#include "standin/lisp/reader.h"
#include "standin/lisp/stack.h"

namespace lisp_test {

// setup runs on the new evaluator before the text (to set the environment up).
inline std::string run(const std::string &text,
                       const std::function<void(lisp::Interp &)> &setup = nullptr) {
  std::string transcript;
  lisp::run_on_big_stack([&] {
    lisp::Environment env;
    env.write = [&transcript](const std::string &s) { transcript += s; };
    lisp::Interp in(env);
    if (setup) setup(in);
    lisp::Reader reader(&in.symbols(), text);
    for (;;) {
      lisp::ReadResult r = reader.read();
      if (r.status == lisp::ReadStatus::kEnd) break;
      if (r.status != lisp::ReadStatus::kForm) {
        transcript += "; error: " + r.error + "\n";
        break;
      }
      lisp::Interp::Outcome out = in.run(r.form);
      if (!transcript.empty() && transcript.back() != '\n') transcript += '\n';
      if (out.kind == lisp::Interp::Outcome::kError) {
        transcript += "; error: " + out.error + "\n";
      } else if (out.kind == lisp::Interp::Outcome::kValue &&
                 !(out.value.is_sym() && out.value.sym() == in.sym_void)) {
        transcript += lisp::print(out.value, true) + "\n";
      }
    }
  });
  return transcript;
}

// One form and the transcript it must give (its value, or its error), for tables.
struct Case {
  const char *input;
  const char *value;  // the transcript of the one form
};

// Runs each case's form in a fresh evaluator and checks its transcript.
inline void check(const std::vector<Case> &cases) {
  for (const Case &c : cases) EXPECT_EQ(run(c.input), std::string(c.value) + "\n") << c.input;
}

}  // namespace lisp_test

#endif  // QV_TESTS_LISP_FIXTURE_H
