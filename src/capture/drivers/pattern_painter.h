// Draws test-pattern frames straight into three 4:2:2 YUV planes, which
// pattern_frames.h lays out in the camera's format. The bars are built once; each
// frame copies rows at a shifting offset and then draws the counter and the
// digits inside their own boxes only.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/core/frame.h"

namespace cap {

class PatternPainter {
 public:
  // `size.width` must be even and at least 384.
  explicit PatternPainter(Size size);

  // `y` is width * height bytes, `u` and `v` width / 2 * height each.
  void PaintPlanes(std::uint64_t tick, std::uint32_t n, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v) const;

 private:
  std::size_t BarOffset(std::uint64_t tick) const;  // in pixels, even

  Size size_;
  // Two copies of one row of bars back to back, so any shift is one memcpy.
  std::vector<std::uint8_t> y_row_, u_row_, v_row_;
};

}  // namespace cap
