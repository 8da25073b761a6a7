// Where the planes and rows of an uncompressed frame lie. Devices may pad
// each row; frames handed on are packed, so every later stage can take the
// layout from the format and size alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/core/frame.h"

namespace cap {

struct Plane {
  std::size_t row = 0;    // bytes of one packed row
  std::size_t rows = 0;
  std::size_t pitch = 0;  // bytes between rows in the device's buffer
};

// Up to three planes, in memory order; `count` of them are used. MJPEG has
// none.
struct RawLayout {
  Plane planes[3];
  int count = 0;
};

// The planes of a frame whose first plane's rows are `pitch` bytes apart
// (chroma planes follow the V4L2 rule: the same pitch for interleaved
// chroma, half of it for separate U and V). A pitch smaller than a packed
// row counts as packed.
RawLayout LayoutOf(PixelFormat pixel, Size size, std::size_t pitch);

// Bytes of a packed frame; 0 for MJPEG.
std::size_t PackedFrameBytes(PixelFormat pixel, Size size);

// Bytes a device buffer laid out with `pitch` must hold; 0 for MJPEG.
std::size_t PaddedFrameBytes(PixelFormat pixel, Size size, std::size_t pitch);

// Copies a frame laid out with `pitch` into `out`, packed. `src` must hold
// PaddedFrameBytes(pixel, size, pitch) bytes.
void PackFrame(PixelFormat pixel, Size size, std::size_t pitch, const std::uint8_t* src,
               std::vector<std::uint8_t>& out);

}  // namespace cap
