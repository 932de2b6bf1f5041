// Fuzz target for the column a debug adapter's stack frame shows (dap/columns).
//
// The input's first line is the callee, the second the source line. Checks:
// - the column is 1, or that of a "(" of the line (counted in UTF-16 code units);
// - one past the end is never given;
// - with the callee, the "(" found is followed by it, in any case, or the column is the
//   one without a callee (it was not found).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dap/columns.h"
#include "fuzz/pieces.h"

namespace {

// The byte of line at a 1-based column counted in UTF-16 code units; line.size() when none.
std::size_t byte_at(const std::string &line, int column) {
  int units = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto byte = static_cast<unsigned char>(line[i]);
    if ((byte & 0xC0) == 0x80) continue;
    if (units == column) return i;
    units += byte >= 0xF0 ? 2 : 1;
  }
  return line.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::size_t cut = text.find('\n');
  std::string callee(text.substr(0, cut));
  std::string line(cut == std::string_view::npos ? "" : text.substr(cut + 1));
  line = line.substr(0, line.find('\n'));
  int plain = qv::dap::call_column(line, "");
  int found = qv::dap::call_column(line, callee);
  for (int column : {plain, found}) {
    qv_fuzz::check(column >= 1);
    if (column == 1 && (line.empty() || line[0] != '(')) continue;
    std::size_t at = byte_at(line, column);
    qv_fuzz::check(at < line.size() && line[at] == '(');
  }
  if (found != plain) {
    std::size_t at = byte_at(line, found);
    qv_fuzz::check(!callee.empty() && line.size() - at - 1 >= callee.size());
    for (std::size_t i = 0; i < callee.size(); ++i)
      qv_fuzz::check(std::tolower(static_cast<unsigned char>(line[at + 1 + i])) ==
                     std::tolower(static_cast<unsigned char>(callee[i])));
  }
  return 0;
}
