// Fuzz target for the debugger's work text (instrument/debug_marks).
//
// Checks, for every input:
// - the text is qvload's work text (instrument_text) with markers added, named and marker
//   lines negated, and nothing else; each added marker carries the number of its line, so
//   the work text keeps the source's lines;
// - no named marker names one of the dialect's functions, nor a function the definitions
//   list (in any case);
// - the definitions are one line of LISP text that reads as a list: parentheses balance
//   outside its strings, strings close, and it is empty or a list;
// - at most as many quoted lambdas became code as were seen, and markers are added only
//   when one did;
// - the portable classifier and the widest give the same result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialect/catalog.h"
#include "fuzz/pieces.h"
#include "instrument/debug_marks.h"
#include "instrument/instrumenter.h"
#include "tests/work_additions.h"
#include "text/lexer.h"

namespace {

using qv_fuzz::check;

// True when `defs` is empty or one list, its parentheses balanced outside its strings.
bool reads_as_one_list(std::string_view defs) {
  if (defs.empty()) return true;
  if (defs.front() != '(' || defs.back() != ')') return false;
  long depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    char c = defs[i];
    if (c == '\n' || c == '\r') return false;
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
      if (depth == 0 && i + 1 != defs.size()) return false;
    } else if (c == ';' || c == '\'' || c == '|') {
      return false;
    }
  }
  return depth == 0 && !in_string;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string source(reinterpret_cast<const char *>(data), size);

  qv::lex::set_isa(qv::lex::best_isa());
  qv::DebugWork work = qv::debug_work(source);
  std::string plain = qv::instrument_text(source);
  qv_test::Additions a = qv_test::debug_only_adds(work.text, plain, true);
  check(a.same);
  check(reads_as_one_list(work.defs));
  check(work.quoted_lambdas_marked <= work.quoted_lambdas);
  check(a.added == 0 || work.quoted_lambdas_marked > 0);  // markers are added in lambdas only
  std::string defs = lower(work.defs);
  for (const std::string &name : a.names) {
    check(!qv::is_dialect_function(name));
    check(defs.find('"' + lower(name) + '"') == std::string::npos);
  }

  qv::lex::set_isa(qv::lex::Isa::kPortable);
  qv::DebugWork portable = qv::debug_work(source);
  check(portable.text == work.text && portable.defs == work.defs);
  return 0;
}
