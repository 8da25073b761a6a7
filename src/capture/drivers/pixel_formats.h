// The pixel formats cameras deliver that the facility understands, in order
// of preference, with what each needs for negotiation and conversion. A raw
// format is converted through libyuv's fourcc dispatch (ConvertToARGB), so a
// new one is a row here plus its name in PixelFormat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame.h"

namespace cap {

struct PixelFormatInfo {
  PixelFormat pixel;
  std::uint32_t v4l2;    // V4L2_PIX_FMT_...
  std::uint32_t libyuv;  // libyuv FOURCC_... of a raw format; 0 = JPEG
  const char* name;      // as the status line shows it
  int width_step;        // the width must be a multiple of this
};

// Every row, preferred first: MJPEG keeps USB bandwidth low enough for 30 fps
// at sizes where raw formats would not; then the 4:2:2 formats cameras send
// natively, the 4:2:0 ones of capture sticks, RGB, and grey last.
std::span<const PixelFormatInfo> PixelFormats();

// The first row for `pixel` (never null for a PixelFormat value).
const PixelFormatInfo& InfoFor(PixelFormat pixel);
// The row for a V4L2 fourcc, or null when it is not understood.
const PixelFormatInfo* InfoForV4l2(std::uint32_t fourcc);

}  // namespace cap
