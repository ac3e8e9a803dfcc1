#include "StartCode.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CINELLE_X86 1
#endif

namespace cinelle {

namespace {

const uint8_t* searchPlain(const uint8_t* p, const uint8_t* e) {
  for (; e - p >= 3; ++p)
    if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
  return nullptr;
}

#if CINELLE_X86
// Positions i with p[i] == 0, p[i+1] == 0 and p[i+2] == 1 among the sixteen
// from p, as bits.
__attribute__((target("sse2"))) inline unsigned hits16(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)),
                    _mm_cmpeq_epi8(c, _mm_set1_epi8(1)))));
}

// The same among the thirty-two from p. Most bytes of coded video are not
// zero, so the first test is only for a zero byte followed by a 0x01 two
// bytes on.
__attribute__((target("avx2"))) inline unsigned hits32(const uint8_t* p) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  const __m256i ac =
      _mm256_and_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(c, _mm256_set1_epi8(1)));
  if (_mm256_testz_si256(ac, ac)) return 0;
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_and_si256(ac, _mm256_cmpeq_epi8(b, zero))));
}

// Both search kWidth positions at a time. The last block ends where the
// range ends and overlaps the block before it, its positions before p masked
// off, instead of a byte-by-byte tail: a packet's last bytes would otherwise
// cost as much as the rest of it.
__attribute__((target("sse2"))) const uint8_t* searchSse2(const uint8_t* p, const uint8_t* e) {
  if (e - p < 18) return searchPlain(p, e);
  for (const uint8_t* const last = e - 18;; p += 16) {
    const uint8_t* const q = std::min(p, last);
    if (const unsigned h = hits16(q) & (~0u << (p - q))) return q + __builtin_ctz(h);
    if (q == last) return nullptr;
  }
}

__attribute__((target("avx2"))) const uint8_t* searchAvx2(const uint8_t* p, const uint8_t* e) {
  if (e - p < 34) return searchPlain(p, e);
  for (const uint8_t* const last = e - 34;; p += 32) {
    const uint8_t* const q = std::min(p, last);
    if (const unsigned h = hits32(q) & (~0u << (p - q))) return q + __builtin_ctz(h);
    if (q == last) return nullptr;
  }
}
#endif

StartCodeSearch choose() {
#if CINELLE_X86
  if (__builtin_cpu_supports("avx2")) return searchAvx2;
  if (__builtin_cpu_supports("sse2")) return searchSse2;
#endif
  return searchPlain;
}

}  // namespace

StartCodeSearch startCodeSearch() {
  static const StartCodeSearch search = choose();
  return search;
}

const uint8_t* findStartCodePrefix(const uint8_t* p, const uint8_t* e) {
  return startCodeSearch()(p, e);
}

const uint8_t* findStartCodePrefixAcross(const uint8_t* p, const uint8_t* e, int& zeros) {
  // A prefix that began in an earlier piece.
  while (zeros > 0 && p < e) {
    const uint8_t b = *p++;
    if (b == 0x01 && zeros >= 2) {
      zeros = 0;
      return p;
    }
    zeros = b == 0x00 ? std::min(zeros + 1, 2) : 0;
  }
  if (zeros > 0) return nullptr;  // the piece was all zeros
  if (const uint8_t* q = findStartCodePrefix(p, e)) return q + 3;
  // Zeros at the end may begin a prefix that the next piece completes.
  const uint8_t* z = e;
  while (z > p && z[-1] == 0) --z;
  zeros = static_cast<int>(std::min<long>(2, e - z));
  return nullptr;
}

std::vector<StartCodeVariant> startCodeVariants() {
  std::vector<StartCodeVariant> v{{"plain", searchPlain}};
#if CINELLE_X86
  if (__builtin_cpu_supports("sse2")) v.push_back({"sse2", searchSse2});
  if (__builtin_cpu_supports("avx2")) v.push_back({"avx2", searchAvx2});
#endif
  return v;
}

}  // namespace cinelle
