// Turning what a camera delivers into the picture that is shown and saved.
#pragma once

#include <cstdint>

#include "frame.h"
#include "result.h"
#include "tj_handle.h"

namespace cap {

// Packed YUYV 4:2:2 (stride 2 * width, width even) to BGR24 (stride
// 3 * width), BT.601 limited range: Y 16..235 maps to 0..255, clamped.
void YuyvToBgr(const std::uint8_t* yuyv, Size size, std::uint8_t* bgr);

// One per capture window: it keeps a turbojpeg handle and a spare picture
// buffer across frames.
class FrameDecoder {
 public:
  FrameDecoder();
  // YUYV or MJPEG to a BGR picture of the frame's size. On an error `out`
  // is left as it was, so the last good picture stays on screen.
  Result<void> Decode(const RawFrame& in, Image& out);
  // Frames that failed to decode so far.
  std::uint64_t Corrupt() const { return corrupt_; }

 private:
  Result<void> DecodeJpeg(const RawFrame& in, Image& out);

  TjHandle tj_;
  Image spare_;
  std::uint64_t corrupt_ = 0;
};

}  // namespace cap
