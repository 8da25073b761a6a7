// Turning what a camera delivers into pictures: the live one at about the
// size it is shown, and the full-size one a bitmap holds.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/core/frame.h"
#include "capture/core/result.h"
#include "capture/core/tj_handle.h"
#include "capture/drivers/yuyv_to_bgr.h"

namespace cap {

struct PixelFormatInfo;

// The JPEG scale (1, 1/2, 1/4 or 1/8, as libjpeg-turbo decodes directly from
// the DCT) that gives the smallest picture at least as large as the frame
// appears in `view` (scaled to fit it whole, its shape kept); 1 when `view`
// is empty or the frame is no larger than that.
int JpegScaleDenominator(Size frame, Size view);

// `in` resized to `to` into 32-bit pixels at `out` (rows `stride` bytes
// apart), each pixel the average of the area it covers, so a picture
// shrunk to fit a window keeps its fine detail from shimmering.
void ScalePicture(const LivePicture& in, Size to, std::uint8_t* out, int stride);

// One per capture window: it keeps a turbojpeg handle and spare buffers
// across frames. On an error the output is left as it was, so the last good
// picture stays on screen.
class FrameDecoder {
 public:
  FrameDecoder();
  // For showing in an area of `view`: JPEG frames scaled down while they
  // are decoded, raw ones converted by libyuv, straight into 32-bit pixels.
  Result<void> DecodeLive(const RawFrame& in, Size view, LivePicture& out);
  // Full size and exact, as a bitmap holds it.
  Result<void> Decode(const RawFrame& in, Image& out);
  // Frames that failed to decode so far.
  std::uint64_t Corrupt() const { return corrupt_; }

 private:
  Result<Size> Check(const RawFrame& in);
  const std::uint8_t* InLibyuvOrder(const RawFrame& in, const PixelFormatInfo& info);
  Result<void> ConvertRaw(const RawFrame& in, const PixelFormatInfo& info);
  Result<void> DecodeJpeg(const RawFrame& in, Size out_size, int pixel_format, int pitch,
                          std::uint8_t* out, int flags);

  TjHandle tj_;
  Image spare_;
  LivePicture spare_live_;
  std::vector<std::uint8_t> argb_;
  std::vector<std::uint8_t> swapped_;
  std::uint64_t corrupt_ = 0;
};

}  // namespace cap
