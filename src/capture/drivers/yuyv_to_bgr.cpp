#include "capture/drivers/yuyv_to_bgr.h"

#if defined(__x86_64__) || defined(__i386__)
#include "capture/drivers/yuyv_simd.h"
#define CAP_X86 1
#endif

namespace cap {
namespace {

// BT.601 limited range in 8-bit fixed point, per pixel with C = Y - 16,
// D = U - 128, E = V - 128:
//   R = (298C + 409E + 128) >> 8
//   G = (298C - 100D - 208E + 128) >> 8
//   B = (298C + 516D + 128) >> 8
// The vector paths (yuyv_simd_body.h) compute the same sums in 16 bits,
// so every machine gives identical pictures.

inline std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void PairsScalar(const std::uint8_t* in, std::uint8_t* out, std::size_t pairs) {
  for (std::size_t i = 0; i < pairs; ++i, in += 4, out += 6) {
    const int d = in[1] - 128;
    const int e = in[3] - 128;
    const int r = 409 * e + 128;
    const int g = -100 * d - 208 * e + 128;
    const int b = 516 * d + 128;
    const int c0 = 298 * (in[0] - 16);
    const int c1 = 298 * (in[2] - 16);
    out[0] = Clamp8((c0 + b) >> 8);
    out[1] = Clamp8((c0 + g) >> 8);
    out[2] = Clamp8((c0 + r) >> 8);
    out[3] = Clamp8((c1 + b) >> 8);
    out[4] = Clamp8((c1 + g) >> 8);
    out[5] = Clamp8((c1 + r) >> 8);
  }
}

#ifdef CAP_X86

using PairsFn = std::size_t (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

PairsFn PickVectorPath() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return simd::YuyvPairsAvx2;
  if (__builtin_cpu_supports("ssse3")) return simd::YuyvPairsSsse3;
  return nullptr;
}

#endif  // CAP_X86

}  // namespace

void YuyvToBgr(const std::uint8_t* yuyv, Size size, std::uint8_t* bgr) {
  // Rows are packed on both sides, so the picture is one run of pixel pairs.
  const std::size_t pairs = std::size_t(size.width / 2) * std::size_t(size.height);
  std::size_t done = 0;
#ifdef CAP_X86
  static const PairsFn vector_path = PickVectorPath();
  if (vector_path) done = vector_path(yuyv, bgr, pairs);
#endif
  PairsScalar(yuyv + 4 * done, bgr + 6 * done, pairs - done);
}

}  // namespace cap
