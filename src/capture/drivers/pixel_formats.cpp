#include "pixel_formats.h"

#include <libyuv/video_common.h>
#include <linux/videodev2.h>

namespace cap {
namespace {

std::size_t Compressed(Size) { return 0; }
std::size_t TwoBytesPerPixel(Size s) { return std::size_t(s.width) * std::size_t(s.height) * 2; }

constexpr PixelFormatInfo kFormats[] = {
    {PixelFormat::MJPEG, V4L2_PIX_FMT_MJPEG, 0, "MJPEG", 1, Compressed},
    {PixelFormat::MJPEG, V4L2_PIX_FMT_JPEG, 0, "MJPEG", 1, Compressed},
    {PixelFormat::YUYV, V4L2_PIX_FMT_YUYV, libyuv::FOURCC_YUY2, "YUYV", 2, TwoBytesPerPixel},
};

}  // namespace

std::span<const PixelFormatInfo> PixelFormats() { return kFormats; }

const PixelFormatInfo& InfoFor(PixelFormat pixel) {
  for (const PixelFormatInfo& f : kFormats)
    if (f.pixel == pixel) return f;
  return kFormats[0];
}

const PixelFormatInfo* InfoForV4l2(std::uint32_t fourcc) {
  for (const PixelFormatInfo& f : kFormats)
    if (f.v4l2 == fourcc) return &f;
  return nullptr;
}

}  // namespace cap
