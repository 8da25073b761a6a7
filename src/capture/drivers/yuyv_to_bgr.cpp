#include "decode.h"

namespace cap {
namespace {

inline std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void YuyvToBgr(const std::uint8_t* yuyv, Size size, std::uint8_t* bgr) {
  // Rows are packed on both sides, so the picture is one run of pixel pairs.
  const std::size_t pairs = std::size_t(size.width / 2) * std::size_t(size.height);
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::uint8_t* p = yuyv + 4 * i;
    std::uint8_t* o = bgr + 6 * i;
    const int d = p[1] - 128;
    const int e = p[3] - 128;
    const int r = 409 * e + 128;
    const int g = -100 * d - 208 * e + 128;
    const int b = 516 * d + 128;
    const int c0 = 298 * (p[0] - 16);
    const int c1 = 298 * (p[2] - 16);
    o[0] = Clamp8((c0 + b) >> 8);
    o[1] = Clamp8((c0 + g) >> 8);
    o[2] = Clamp8((c0 + r) >> 8);
    o[3] = Clamp8((c1 + b) >> 8);
    o[4] = Clamp8((c1 + g) >> 8);
    o[5] = Clamp8((c1 + r) >> 8);
  }
}

}  // namespace cap
