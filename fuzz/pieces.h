// Fuzzer input as a text plus the places where it is cut into pieces, and the check that
// stops the fuzzer on a broken property.
//
// The last bytes of the input choose up to eight cut points; the rest is the text. A
// streaming scanner fed the pieces in order must give the same bytes as when fed the whole
// text at once. Pieces may be empty. The targets read the whole text on the widest vector
// path and the pieces on the portable one (qv::lex::set_isa), so both are proven.
#ifndef QV_FUZZ_PIECES_H
#define QV_FUZZ_PIECES_H

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qv_fuzz {

// The text a Windows program reads from the file's bytes: each carriage return directly
// before a line feed dropped. The scanners read the bytes; the reference models read this.
inline std::string windows_text(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return text;
}

// Stops the run with a crash the fuzzer records, with the input, when a property fails.
inline void check(bool ok) {
  if (!ok) std::abort();
}

struct Pieces {
  std::string text;               // the text to scan
  std::vector<std::size_t> cuts;  // ascending offsets into text, each at most text.size()

  // The pieces in order: text[0, cuts[0]), text[cuts[0], cuts[1]), ..., up to the end.
  std::vector<std::string_view> split() const {
    std::vector<std::string_view> out;
    std::string_view all(text);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      out.push_back(all.substr(from, cut - from));
      from = cut;
    }
    out.push_back(all.substr(from));
    return out;
  }
};

// The first cut point from `at` on that falls inside a ";|" or "|;" (the bytes that open and
// close an inline comment) or a carriage return + line feed, or `at` when there is none:
// cuts there are the ones a scanner most easily gets wrong.
inline std::size_t inside_pair(std::string_view text, std::size_t at) {
  for (std::size_t i = std::max<std::size_t>(at, 1); i < text.size(); ++i) {
    char a = text[i - 1], b = text[i];
    if ((a == ';' && b == '|') || (a == '|' && b == ';') || (a == '\r' && b == '\n')) return i;
  }
  return at;
}

// Takes the cut points from the end of the input and the text from what remains. A cut
// whose raw value has its top bit set moves on to the next inline comment's bytes.
inline Pieces take_pieces(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::size_t count = provider.ConsumeIntegralInRange<std::size_t>(0, 8);
  std::vector<std::uint16_t> raw;
  for (std::size_t i = 0; i < count; ++i) raw.push_back(provider.ConsumeIntegral<std::uint16_t>());
  Pieces pieces;
  std::vector<char> rest = provider.ConsumeRemainingBytes<char>();
  pieces.text.assign(rest.begin(), rest.end());
  for (std::uint16_t r : raw) {
    std::size_t cut = r % (pieces.text.size() + 1);
    if ((r & 0x8000u) != 0) cut = inside_pair(pieces.text, cut);
    pieces.cuts.push_back(cut);
  }
  std::sort(pieces.cuts.begin(), pieces.cuts.end());
  return pieces;
}

}  // namespace qv_fuzz

#endif  // QV_FUZZ_PIECES_H
