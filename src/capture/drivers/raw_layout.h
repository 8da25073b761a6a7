// Where the planes and rows of an uncompressed frame lie, for the raw
// formats cameras deliver (named by libyuv fourcc). Devices may pad each
// row; frames handed on are packed, so every later stage can take the
// layout from the format and size alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"

namespace cap {

// Bytes of a packed frame; 0 for a fourcc this does not know.
std::size_t PackedFrameBytes(std::uint32_t fourcc, Size size);

// Bytes a device buffer must hold when the first plane's rows are `pitch`
// bytes apart (chroma planes follow the V4L2 rule: the same pitch for
// interleaved chroma, half of it for separate U and V). A pitch smaller
// than a packed row counts as packed. 0 for a fourcc this does not know.
std::size_t PaddedFrameBytes(std::uint32_t fourcc, Size size, std::size_t pitch);

// Copies a frame laid out with `pitch` into `out`, packed. `src` must hold
// PaddedFrameBytes(fourcc, size, pitch) bytes.
void PackFrame(std::uint32_t fourcc, Size size, std::size_t pitch, const std::uint8_t* src,
               std::vector<std::uint8_t>& out);

}  // namespace cap
