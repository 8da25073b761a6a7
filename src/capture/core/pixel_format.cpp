#include "capture/core/pixel_format.h"

namespace cap {
namespace {

// What the code reading the rows can handle; a row outside it fails here
// rather than on a camera's first frame.
constexpr bool RowsAreUsable() {
  for (const PixelFormatInfo& f : kPixelFormats) {
    const bool jpeg = f.layout == Layout::Jpeg;
    if (jpeg != (f.libyuv == 0) || jpeg != (f.pipewire == nullptr) || f.v4l2[0] == 0) return false;
    if (!jpeg && f.recorded == JpegSampling::AsSent) return false;
    // Chroma the other way round is put right for packed pairs only.
    if (f.swap_uv && !(f.layout == Layout::Packed && f.luma_bytes == 2)) return false;
  }
  return true;
}
static_assert(RowsAreUsable());

constexpr bool EveryValueHasOneRow() {
  int rows[256] = {};
  for (const PixelFormatInfo& f : kPixelFormats) ++rows[int(f.pixel)];
  for (int i = 0; i < int(std::size(kPixelFormats)); ++i)
    if (rows[i] != 1) return false;
  return true;
}
static_assert(EveryValueHasOneRow(), "the values must be 0..n-1, each with one row");

}  // namespace

std::span<const PixelFormatInfo> PixelFormats() { return kPixelFormats; }

const PixelFormatInfo& InfoFor(PixelFormat pixel) {
  for (const PixelFormatInfo& f : kPixelFormats)
    if (f.pixel == pixel) return f;
  return kPixelFormats[0];
}

const PixelFormatInfo* InfoForV4l2(std::uint32_t fourcc) {
  if (fourcc == 0) return nullptr;
  for (const PixelFormatInfo& f : kPixelFormats)
    if (f.v4l2[0] == fourcc || f.v4l2[1] == fourcc) return &f;
  return nullptr;
}

}  // namespace cap
