// Built with -mavx2.
#include "capture/drivers/yuyv_simd.h"
#include "capture/drivers/yuyv_simd_body.h"

namespace cap::simd {
namespace {

struct Ops256 {
  using V = __m256i;
  static V Set16(short v) { return _mm256_set1_epi16(v); }
  static V Zero() { return _mm256_setzero_si256(); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V Mul(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V Srli8(V a) { return _mm256_srli_epi16(a, 8); }
  static V Srai8(V a) { return _mm256_srai_epi16(a, 8); }
  static V Slli2(V a) { return _mm256_slli_epi16(a, 2); }
  static V PackUs(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V DupLo(V a) { return _mm256_unpacklo_epi16(a, a); }
  static V DupHi(V a) { return _mm256_unpackhi_epi16(a, a); }
};

}  // namespace

// 32 pixels (64 bytes of YUYV) per step. Packing works within 128-bit lanes,
// so the bytes come out as pixels 0-7, 16-23 | 8-15, 24-31 and one 64-bit
// permute puts them in order.
std::size_t YuyvPairsAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t pairs) {
  std::size_t done = 0;
  for (; done + 16 <= pairs; done += 16, in += 64, out += 96) {
    const YuyvStep<Ops256> s(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)));
    const __m256i r = _mm256_permute4x64_epi64(s.r8, 0xD8);
    const __m256i g = _mm256_permute4x64_epi64(s.g8, 0xD8);
    const __m256i b = _mm256_permute4x64_epi64(s.b8, 0xD8);
    StoreBgr16(_mm256_castsi256_si128(b), _mm256_castsi256_si128(g), _mm256_castsi256_si128(r),
               out);
    StoreBgr16(_mm256_extracti128_si256(b, 1), _mm256_extracti128_si256(g, 1),
               _mm256_extracti128_si256(r, 1), out + 48);
  }
  return done;
}

}  // namespace cap::simd
