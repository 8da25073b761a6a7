#include "pixel_formats.h"

#include <libyuv/video_common.h>
#include <linux/videodev2.h>

namespace cap {
namespace {

// GREY is libyuv's full-range J400: an infrared camera's 0..255 is its
// picture, not studio-range luma.
constexpr PixelFormatInfo kFormats[] = {
    {PixelFormat::MJPEG, V4L2_PIX_FMT_MJPEG, 0, "MJPEG", 1},
    {PixelFormat::MJPEG, V4L2_PIX_FMT_JPEG, 0, "MJPEG", 1},
    {PixelFormat::YUYV, V4L2_PIX_FMT_YUYV, libyuv::FOURCC_YUY2, "YUYV", 2},
    {PixelFormat::UYVY, V4L2_PIX_FMT_UYVY, libyuv::FOURCC_UYVY, "UYVY", 2},
    {PixelFormat::NV12, V4L2_PIX_FMT_NV12, libyuv::FOURCC_NV12, "NV12", 2},
    {PixelFormat::I420, V4L2_PIX_FMT_YUV420, libyuv::FOURCC_I420, "YU12", 2},
    {PixelFormat::NV21, V4L2_PIX_FMT_NV21, libyuv::FOURCC_NV21, "NV21", 2},
    {PixelFormat::BGR24, V4L2_PIX_FMT_BGR24, libyuv::FOURCC_24BG, "BGR3", 1},
    {PixelFormat::RGB24, V4L2_PIX_FMT_RGB24, libyuv::FOURCC_RAW, "RGB3", 1},
    {PixelFormat::GREY, V4L2_PIX_FMT_GREY, libyuv::FOURCC_J400, "GREY", 1},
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
