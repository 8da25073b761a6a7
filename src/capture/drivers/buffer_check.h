// What a driver decides about one buffer the device filled, before it is
// handed out: bad ones are requeued and counted, never shown or recorded.
#pragma once

#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/core/camera.h"
#include "capture/core/frame.h"

namespace cap {

enum class BufferVerdict {
  Good,
  Error,    // the device flagged the buffer
  Short,    // empty, or fewer bytes than one picture needs
  Corrupt,  // a JPEG that is not one whole image
};

struct BufferCheck {
  BufferVerdict verdict = BufferVerdict::Good;
  std::size_t length = 0;  // bytes worth keeping (JPEG padding after EOI dropped)
  // The picture's size: a JPEG's own, which need not be the negotiated one
  // (cheap cameras and some firmware send another after a mode change).
  Size size;
};

// Whether CheckBuffer reads the header of a frame of `pixel` (a compressed
// one): the driver then needs a decompressor for it and hands good frames
// on marked `checked`, at the size the check found.
bool ChecksHeader(PixelFormat pixel);

// `bytes_per_line` is the device's row pitch of a raw frame's first plane
// (0 = packed); ignored for compressed formats. `tj` is a decompressor used for the header check only.
BufferCheck CheckBuffer(PixelFormat pixel, Size size, std::size_t bytes_per_line,
                        const std::uint8_t* data, std::size_t bytesused, bool flagged_error,
                        tjhandle tj);

// Counts one buffer by its verdict: a good one delivered, a bad one skipped
// for its reason.
void Count(BufferVerdict verdict, CameraCounters& counters);

// Copies a good buffer's picture into `out`: a JPEG as it is, raw frames
// packed whatever the device's pitch.
void CopyPicture(PixelFormat pixel, Size size, std::size_t bytes_per_line, const std::uint8_t* src,
                 std::size_t length, std::vector<std::uint8_t>& out);

}  // namespace cap
