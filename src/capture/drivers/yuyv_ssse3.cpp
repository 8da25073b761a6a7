// Built with -mssse3.
#include "capture/drivers/yuyv_simd.h"
#include "capture/drivers/yuyv_simd_body.h"

namespace cap::simd {
namespace {

struct Ops128 {
  using V = __m128i;
  static V Set16(short v) { return _mm_set1_epi16(v); }
  static V Zero() { return _mm_setzero_si128(); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Add(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V Mul(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V Srli8(V a) { return _mm_srli_epi16(a, 8); }
  static V Srai8(V a) { return _mm_srai_epi16(a, 8); }
  static V Slli2(V a) { return _mm_slli_epi16(a, 2); }
  static V PackUs(V a, V b) { return _mm_packus_epi16(a, b); }
  static V DupLo(V a) { return _mm_unpacklo_epi16(a, a); }
  static V DupHi(V a) { return _mm_unpackhi_epi16(a, a); }
};

}  // namespace

// 16 pixels (32 bytes of YUYV) per step.
std::size_t YuyvPairsSsse3(const std::uint8_t* in, std::uint8_t* out, std::size_t pairs) {
  std::size_t done = 0;
  for (; done + 8 <= pairs; done += 8, in += 32, out += 48) {
    const YuyvStep<Ops128> s(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)));
    StoreBgr16(s.b8, s.g8, s.r8, out);
  }
  return done;
}

}  // namespace cap::simd
