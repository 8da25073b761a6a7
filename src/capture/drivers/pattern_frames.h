// Test-pattern frames in any format of the pixel-format table: the picture
// is painted once into 4:2:2 planes and then laid out, converted or
// encoded as the format's row says.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/core/frame.h"
#include "capture/core/tj_handle.h"
#include "capture/drivers/pattern_painter.h"

namespace cap {

// Whether a pattern of `size` can be painted: wide enough for the counter,
// an even width for the 4:2:2 pairs, no larger than 8K.
bool PatternSizeFits(Size size);

// Whether frames of `info` can be made from the painted planes (every
// 4:2:2 and 4:2:0 format, RGB, grey and JPEG).
bool PatternPaints(const PixelFormatInfo& info);

class PatternFrames {
 public:
  // `size` must fit and `pixel` be one PatternPaints takes.
  PatternFrames(PixelFormat pixel, Size size);
  // False when the JPEG encoder could not be created.
  bool Ready() const;
  // Frame `n` at `tick` of the moving bars into `out`.
  void Paint(std::uint64_t tick, std::uint32_t n, RawFrame& out);
  // `out` all white: luma at full scale and neutral chroma, white however
  // the range is read.
  void PaintWhite(RawFrame& out);

 private:
  void FromPlanes(RawFrame& out);
  void Encode(RawFrame& out);

  const PixelFormatInfo& info_;
  Size size_;
  PatternPainter painter_;
  // Y (width x height), then U and V (width / 2 x height each).
  std::vector<std::uint8_t> planes_;
  TjHandle encoder_;
  TjBuffer jpeg_;
  unsigned long jpeg_cap_ = 0;
};

}  // namespace cap
