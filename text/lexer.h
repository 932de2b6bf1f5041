// The lexical layer shared by the scanners: classifies LISP source bytes, 64 at a time, into
// code, string and comment bytes, and hands each block to a scanner with the masks it acts
// on (parentheses, newlines, quotes, ...) and the bytes that are code.
//
// The rules: outside strings and comments, '"' opens a string, which runs to the next '"'
// that no backslash escapes (a backslash in a string escapes the byte after it, a newline
// too); ';' opens a comment, an inline one when '|' follows directly, which ends after the
// next "|;" (lines later, perhaps) or at the end of the text, else a line comment, which
// ends before its line's newline. The bytes are the file's own: a carriage return before a
// line feed is handed on as it is (it never changes what is code), and the scanners that
// show or copy text drop it themselves.
//
// Blocks are classified with the widest vector instructions the processor has, chosen at
// run time; the portable path gives the same masks everywhere.
#ifndef QV_TEXT_LEXER_H
#define QV_TEXT_LEXER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#define QV_LEX_X86 1
#include <immintrin.h>
#endif

namespace qv::lex {

// Instruction sets the classifier can use, narrowest first.
enum class Isa : std::uint8_t { kPortable, kSse2, kAvx2 };

// The widest set this processor runs.
Isa best_isa();
// The set in use: the widest, unless set_isa() chose a narrower one.
Isa isa();
// Uses `wanted`, or the widest the processor has when it has not that one. For tests and
// benchmarks; returns the set now in use.
Isa set_isa(Isa wanted);
// "portable", "SSE2", "AVX2", and the bits of each vector register: 64, 128, 256.
const char *isa_name(Isa set);
unsigned isa_bits(Isa set);

// The bytes of a 64-byte block that the scanners act on: bit i is set when byte i is of the
// kind.
struct Masks {
  std::uint64_t open;        // '('
  std::uint64_t close;       // ')'
  std::uint64_t newline;     // '\n'
  std::uint64_t quote;       // '"'
  std::uint64_t backslash;   // '\'
  std::uint64_t semicolon;   // ';'
  std::uint64_t bar;         // '|'
  std::uint64_t cr;          // '\r'
  std::uint64_t apostrophe;  // '\''
  std::uint64_t blank;       // ' ', '\t'
};

// Classifies `blocks` blocks of 64 bytes from `p` (all readable) into out[0..blocks).
// Without `tokens`, the masks of quotes (') and blanks are left empty.
void classify(const char *p, std::size_t blocks, bool tokens, Masks *out);

// Where the lexer stands between two bytes.
enum class Mode : std::uint8_t {
  kCode,       // outside strings and comments
  kString,     // inside a string
  kEscape,     // inside a string, right after a backslash
  kSemicolon,  // right after a ';' of code: '|' makes it an inline comment
  kComment,    // inside a line comment
  kInline,     // inside an inline comment
  kInlineBar   // inside an inline comment, right after a '|': ';' ends it
};

// One block as a scanner sees it. Bits past `valid` are clear in every mask.
struct Block {
  const char *p;        // the block's first byte, in the caller's text
  unsigned size;        // bytes in the block: 64, or fewer at the end of a piece
  std::uint64_t valid;  // bits 0 to size - 1
  Masks m;
  std::uint64_t code;     // bytes read as code: outside strings and comments, with the '"'
                          // and ';' that open them; the newline that ends a line comment
  std::uint64_t text;     // bytes read in a string, with the '"' that closes it
  std::uint64_t crlf;     // carriage returns directly before a line feed of the same piece
  std::uint64_t strings;  // the '"' bytes that open a string
  std::uint64_t inlines;  // the '|' bytes that make a ';' open an inline comment
};

// The hot functions are inlined into each scanner's loop, which is compiled twice: for any
// processor, and for one with AVX2, where the bit counts below become single instructions
// (see QV_LEX_WIDE).
#define QV_LEX_INLINE inline __attribute__((always_inline))
#define QV_LEX_INLINE_LAMBDA __attribute__((always_inline))
#if defined(__x86_64__) || defined(__i386__)
#define QV_LEX_WIDE __attribute__((target("avx2,popcnt,bmi,bmi2")))
#else
#define QV_LEX_WIDE
#endif

// True when the scanners' loops compiled for AVX2 are to be used.
inline bool wide() { return isa() == Isa::kAvx2; }

// Bits 0 to i - 1 (i at most 64).
QV_LEX_INLINE std::uint64_t below(unsigned i) {
  return i >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << i) - 1;
}
// Set bits of a mask, written out: without the processor's own instruction enabled, the
// compiler's builtin is a library call.
QV_LEX_INLINE int count(std::uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555u);
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}
// The lowest set bit of `bits`, which must not be 0.
QV_LEX_INLINE unsigned lowest(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_ctzll(bits));
}
// The highest set bit of `bits`, which must not be 0.
QV_LEX_INLINE unsigned highest(std::uint64_t bits) {
  return 63u - static_cast<unsigned>(__builtin_clzll(bits));
}

// Bit i is the parity of bits 0 to i of `x`.
QV_LEX_INLINE std::uint64_t prefix_parity(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Fills in the block's code, text, strings and inlines from its masks, reading on from
// `mode`, which it leaves as it stands after the block's last byte.
// Code and strings are read a stretch at a time: from a point in either mode, the quotes
// alone decide which bytes are in a string (the parity of the quotes before each byte), up
// to the first byte that changes the rules: a backslash in a string or a ';' in code. That
// byte is read on its own, and so are the comments; then the next stretch begins.
QV_LEX_INLINE void lex_block(Mode &mode, Block &b) {
  const Masks &m = b.m;
  const unsigned n = b.size;
  std::uint64_t code = 0, text = 0, strings = 0, inlines = 0;
  unsigned i = 0;
  while (i < n) {
    std::uint64_t from = ~below(i) & b.valid;
    switch (mode) {
      case Mode::kCode:
      case Mode::kString: {
        bool in_string = mode == Mode::kString;
        std::uint64_t quotes = m.quote & from;
        std::uint64_t parity = prefix_parity(quotes);
        std::uint64_t inside = parity ^ quotes;  // read in a string
        if (in_string) inside = ~inside;
        inside &= from;
        std::uint64_t outside = from & ~inside;
        std::uint64_t events = (m.backslash & inside) | (m.semicolon & outside);
        if (events == 0) {
          code |= outside;
          text |= inside;
          strings |= quotes & outside;
          bool odd = (parity >> 63) != 0;
          mode = odd != in_string ? Mode::kString : Mode::kCode;
          i = n;
          break;
        }
        unsigned e = lowest(events);
        std::uint64_t bit = std::uint64_t{1} << e;
        code |= outside & below(e);
        text |= inside & below(e + 1);
        strings |= quotes & outside & below(e);
        if ((inside & bit) != 0) {
          mode = Mode::kEscape;
        } else {
          code |= bit;
          mode = Mode::kSemicolon;
        }
        i = e + 1;
        break;
      }
      case Mode::kEscape:
        text |= std::uint64_t{1} << i;
        mode = Mode::kString;
        ++i;
        break;
      case Mode::kSemicolon:
        if (((m.bar >> i) & 1u) != 0) {
          inlines |= std::uint64_t{1} << i;
          mode = Mode::kInline;
          ++i;
        } else {
          mode = Mode::kComment;
        }
        break;
      case Mode::kComment: {
        std::uint64_t newlines = m.newline & from;
        if (newlines == 0) {
          i = n;
          break;
        }
        i = lowest(newlines);  // the newline is read as code
        mode = Mode::kCode;
        break;
      }
      case Mode::kInlineBar:
        if (((m.semicolon >> i) & 1u) != 0) {
          mode = Mode::kCode;
          ++i;
          break;
        }
        mode = Mode::kInline;
        [[fallthrough]];
      case Mode::kInline: {
        // A ';' whose '|' lies in the comment, from here on, ends it.
        std::uint64_t ends = m.semicolon & (m.bar << 1) & ~below(i + 1) & b.valid;
        if (ends == 0) {
          if (((m.bar >> (n - 1)) & 1u) != 0) mode = Mode::kInlineBar;
          i = n;
          break;
        }
        i = lowest(ends) + 1;
        mode = Mode::kCode;
        break;
      }
    }
  }
  b.code = code;
  b.text = text;
  b.strings = strings;
  b.inlines = inlines;
}

#if defined(QV_LEX_X86)
// The masks of the 64 bytes at `p` with AVX2, for the loops compiled for it.
QV_LEX_WIDE QV_LEX_INLINE std::uint64_t equal64(__m256i lo, __m256i hi, char c) {
  __m256i want = _mm256_set1_epi8(c);
  return std::uint64_t{
             static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, want)))} |
         (std::uint64_t{
              static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, want)))}
          << 32);
}
QV_LEX_WIDE QV_LEX_INLINE Masks classify_avx2(const char *p, bool tokens) {
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
  Masks m{equal64(lo, hi, '('),
          equal64(lo, hi, ')'),
          equal64(lo, hi, '\n'),
          equal64(lo, hi, '"'),
          equal64(lo, hi, '\\'),
          equal64(lo, hi, ';'),
          equal64(lo, hi, '|'),
          equal64(lo, hi, '\r'),
          0,
          0};
  if (tokens) {
    m.apostrophe = equal64(lo, hi, '\'');
    m.blank = equal64(lo, hi, ' ') | equal64(lo, hi, '\t');
  }
  return m;
}
#endif

// The streaming lexer: text arrives in pieces of any size, cut anywhere; each piece is
// handed to the scanner block by block, in order, the last block of a piece perhaps short.
class Lexer {
 public:
  Mode mode = Mode::kCode;
  bool tokens = false;  // the scanner reads tokens: the masks of ' and blanks are filled

  // Calls scan(const Block &) for each block of `piece`.
  template <typename Scan>
  QV_LEX_INLINE void feed(std::string_view piece, Scan &&scan) {
    const char *p = piece.data();
    std::size_t left = piece.size();
    Masks masks[kChunk];
    while (left >= 64) {
      std::size_t blocks = left / 64 < kChunk ? left / 64 : kChunk;
      classify(p, blocks, tokens, masks);
      for (std::size_t k = 0; k < blocks; ++k, p += 64, left -= 64) read(p, left, masks[k], scan);
    }
    if (left > 0) last(p, left, scan);
  }

#if defined(QV_LEX_X86)
  // The same, for a scanner's loop compiled for AVX2: each block is classified in place.
  template <typename Scan>
  QV_LEX_WIDE QV_LEX_INLINE void feed_wide(std::string_view piece, Scan &&scan) {
    const char *p = piece.data();
    std::size_t left = piece.size();
    for (; left >= 64; p += 64, left -= 64) read(p, left, classify_avx2(p, tokens), scan);
    if (left > 0) last(p, left, scan);
  }
#else
  template <typename Scan>
  QV_LEX_INLINE void feed_wide(std::string_view piece, Scan &&scan) {
    feed(piece, scan);
  }
#endif

 private:
  // Reads the 64 bytes at `p`, with `left` bytes from there on in the piece.
  template <typename Scan>
  QV_LEX_INLINE void read(const char *p, std::size_t left, const Masks &m, Scan &scan) {
    Block block;
    block.p = p;
    block.size = 64;
    block.valid = ~std::uint64_t{0};
    block.m = m;
    block.crlf = carriage_returns(m, left > 64 && p[64] == '\n');
    lex_block(mode, block);
    scan(static_cast<const Block &>(block));
  }

  // Reads the last bytes of a piece (fewer than 64), classified in a copy padded with NUL
  // bytes, which no rule acts on.
  template <typename Scan>
  void last(const char *p, std::size_t left, Scan &scan) {
    char padded[64] = {};
    std::memcpy(padded, p, left);
    Block block;
    classify(padded, 1, tokens, &block.m);
    block.p = p;
    block.size = static_cast<unsigned>(left);
    block.valid = below(block.size);
    block.crlf = carriage_returns(block.m, false);
    lex_block(mode, block);
    scan(static_cast<const Block &>(block));
  }

  // The carriage returns before a line feed; `next_feed` tells that the byte after the
  // block is one.
  QV_LEX_INLINE static std::uint64_t carriage_returns(const Masks &m, bool next_feed) {
    return m.cr & ((m.newline >> 1) | (std::uint64_t{next_feed} << 63));
  }

  static constexpr std::size_t kChunk = 64;  // blocks classified at once (4 KiB of text)
};

}  // namespace qv::lex

#endif  // QV_TEXT_LEXER_H
