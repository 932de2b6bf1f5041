#include "text/lexer.h"

namespace qv::lex {

namespace {

// The kinds of byte a block is classified into, in the order of Masks; blanks are two
// bytes.
constexpr char kKinds[8] = {'(', ')', '\n', '"', '\\', ';', '|', '\r'};
constexpr unsigned kKindCount = 10;

struct KindTable {
  unsigned char kind[256];  // 1 + the kind of each byte, 0 for none
};
constexpr KindTable make_kind_table() {
  KindTable t{};
  for (unsigned k = 0; k < 8; ++k) {
    t.kind[static_cast<unsigned char>(kKinds[k])] = static_cast<unsigned char>(k + 1);
  }
  t.kind[static_cast<unsigned char>('\'')] = 9;
  t.kind[static_cast<unsigned char>(' ')] = 10;
  t.kind[static_cast<unsigned char>('\t')] = 10;
  return t;
}
constexpr KindTable kTable = make_kind_table();

Masks from_bits(const std::uint64_t (&bits)[kKindCount]) {
  return {bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7], bits[8], bits[9]};
}

void classify_portable(const char *p, std::size_t blocks, bool tokens, Masks *out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    std::uint64_t bits[kKindCount] = {};
    for (unsigned i = 0; i < 64; ++i) {
      unsigned kind = kTable.kind[static_cast<unsigned char>(p[i])];
      if (kind != 0) bits[kind - 1] |= std::uint64_t{1} << i;
    }
    if (!tokens) bits[8] = bits[9] = 0;
    out[b] = from_bits(bits);
  }
}

#if defined(QV_LEX_X86)

// Bit i set where byte i of the 16 (or 32) in `v` equals the byte of `want`.
__attribute__((target("sse2"))) inline std::uint64_t equal16(__m128i v, __m128i want) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
}
__attribute__((target("avx2"))) inline std::uint64_t equal32(__m256i v, __m256i want) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, want)));
}

__attribute__((target("sse2"))) void classify_sse2(const char *p, std::size_t blocks, bool tokens,
                                                   Masks *out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    std::uint64_t bits[kKindCount] = {};
    for (unsigned k = 0; k < 64; k += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
      for (unsigned c = 0; c < 8; ++c) bits[c] |= equal16(v, _mm_set1_epi8(kKinds[c])) << k;
      if (!tokens) continue;
      bits[8] |= equal16(v, _mm_set1_epi8('\'')) << k;
      bits[9] |= (equal16(v, _mm_set1_epi8(' ')) | equal16(v, _mm_set1_epi8('\t'))) << k;
    }
    out[b] = from_bits(bits);
  }
}

__attribute__((target("avx2"))) void classify_avx2(const char *p, std::size_t blocks, bool tokens,
                                                   Masks *out) {
  for (std::size_t b = 0; b < blocks; ++b, p += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    std::uint64_t bits[kKindCount] = {};
    for (unsigned c = 0; c < 8; ++c) {
      __m256i want = _mm256_set1_epi8(kKinds[c]);
      bits[c] = equal32(lo, want) | (equal32(hi, want) << 32);
    }
    if (!tokens) {
      out[b] = from_bits(bits);
      continue;
    }
    __m256i apostrophe = _mm256_set1_epi8('\''), space = _mm256_set1_epi8(' ');
    __m256i tab = _mm256_set1_epi8('\t');
    bits[8] = equal32(lo, apostrophe) | (equal32(hi, apostrophe) << 32);
    bits[9] =
        equal32(lo, space) | equal32(lo, tab) | ((equal32(hi, space) | equal32(hi, tab)) << 32);
    out[b] = from_bits(bits);
  }
}

#endif

using Classifier = void (*)(const char *, std::size_t, bool, Masks *);

Classifier classifier_for(Isa set) {
#if defined(QV_LEX_X86)
  if (set == Isa::kAvx2) return classify_avx2;
  if (set == Isa::kSse2) return classify_sse2;
#endif
  (void)set;
  return classify_portable;
}

Isa detect() {
#if defined(QV_LEX_X86)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Isa::kAvx2;
  if (__builtin_cpu_supports("sse2")) return Isa::kSse2;
#endif
  return Isa::kPortable;
}

struct Choice {
  Isa best;
  Isa used;
  Classifier classify;
};

Choice &choice() {
  static Choice c = [] {
    Isa best = detect();
    return Choice{best, best, classifier_for(best)};
  }();
  return c;
}

}  // namespace

Isa best_isa() { return choice().best; }
Isa isa() { return choice().used; }

Isa set_isa(Isa wanted) {
  Choice &c = choice();
  c.used = wanted <= c.best ? wanted : c.best;
  c.classify = classifier_for(c.used);
  return c.used;
}

const char *isa_name(Isa set) {
  switch (set) {
    case Isa::kAvx2:
      return "AVX2";
    case Isa::kSse2:
      return "SSE2";
    case Isa::kPortable:
      break;
  }
  return "portable";
}

unsigned isa_bits(Isa set) { return set == Isa::kAvx2 ? 256u : set == Isa::kSse2 ? 128u : 64u; }

void classify(const char *p, std::size_t blocks, bool tokens, Masks *out) {
  choice().classify(p, blocks, tokens, out);
}

}  // namespace qv::lex
