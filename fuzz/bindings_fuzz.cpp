// Fuzz target for the debug adapter's scan of the names loops and lambdas bind.
//
// Checks, for every input and a few lines of it (before the first, the first, one in the
// middle, the last, after the last):
// - each name is a symbol of the text: not empty, none of the characters that end one;
// - no name comes twice;
// - before the first line no form is open, so nothing is bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dap/bindings.h"
#include "fuzz/pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  for (int line : {0, 1, (lines + 1) / 2, lines, lines + 1}) {
    std::vector<std::string> names = qv::dap::bound_around(text, line);
    for (std::size_t i = 0; i < names.size(); ++i) {
      qv_fuzz::check(!names[i].empty());
      qv_fuzz::check(names[i].find_first_of(" \t\r\n()\";'") == std::string::npos);
      qv_fuzz::check(text.find(names[i]) != std::string_view::npos);
      for (std::size_t j = 0; j < i; ++j) qv_fuzz::check(names[i] != names[j]);
    }
    if (line == 0) qv_fuzz::check(names.empty());
  }
  return 0;
}
