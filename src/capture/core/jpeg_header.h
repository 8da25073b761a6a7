// Whether a frame's bytes are one JPEG image of the size the stream says,
// as far as its header tells. Read once per frame: the driver that reads it
// marks the frame checked (RawFrame::checked), and later stages look again
// only at frames no driver has read.
#pragma once

#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>

#include "capture/core/frame.h"

namespace cap {

struct JpegHeader {
  enum Verdict { Good, NotJpeg, OtherSize } verdict = NotJpeg;
  Size size;  // what the header says, when it could be read
};

// `tj` is a decompressor, used for the header only.
JpegHeader ReadJpegHeader(tjhandle tj, const std::uint8_t* data, std::size_t bytes, Size expected);

}  // namespace cap
