// Runs a test body once on each classifier path this processor has: the portable one, SSE2
// and AVX2, so that the scanners are proven on every path, not only the widest.
#ifndef QV_TESTS_ISA_PATHS_H
#define QV_TESTS_ISA_PATHS_H

#include <gtest/gtest.h>

#include "text/lexer.h"

namespace qv_test {

template <typename Body>
void on_each_path(Body body) {
  using qv::lex::Isa;
  for (Isa set : {Isa::kPortable, Isa::kSse2, Isa::kAvx2}) {
    if (qv::lex::set_isa(set) != set) continue;
    SCOPED_TRACE(qv::lex::isa_name(set));
    body();
  }
  qv::lex::set_isa(qv::lex::best_isa());
}

}  // namespace qv_test

#endif  // QV_TESTS_ISA_PATHS_H
