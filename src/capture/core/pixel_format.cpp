#include "capture/core/pixel_format.h"

namespace cap {
namespace {

constexpr bool Shifts(const PixelFormatInfo& f, int w, int h) {
  return f.chroma_shift_w == w && f.chroma_shift_h == h;
}

// The libyuv planar layout of a subsampling, where libyuv has one.
constexpr std::uint32_t PlanarFourcc(const PixelFormatInfo& f) {
  if (Shifts(f, 1, 1)) return Fourcc("I420");
  if (Shifts(f, 1, 0)) return Fourcc("I422");
  if (Shifts(f, 0, 0)) return Fourcc("I444");
  return 0;
}

// Whether the decoder, the recorder's encoder and the test pattern can all
// split a row's bytes into samples: each kind below is one they handle.
constexpr bool Splittable(const PixelFormatInfo& f) {
  const bool no_chroma = Shifts(f, 0, 0) && !f.v_first;
  switch (f.layout) {
    case Layout::Jpeg:
      return f.libyuv == 0 && f.pipewire == nullptr && f.recorded == JpegSampling::AsSent;
    case Layout::Packed:
      if (f.samples == Samples::Rgb)
        return f.luma_bytes == 3 && no_chroma && f.recorded == JpegSampling::S422 &&
               (f.libyuv == Fourcc("24BG") || f.libyuv == Fourcc("raw "));
      if (f.samples == Samples::Luma)
        return f.luma_bytes == 1 && no_chroma && f.recorded == JpegSampling::Grey &&
               f.libyuv == Fourcc("J400");
      return f.luma_bytes == 2 && Shifts(f, 1, 0) && f.recorded == JpegSampling::S422 &&
             (f.libyuv == Fourcc("YUY2") || f.libyuv == Fourcc("UYVY"));
    case Layout::SemiPlanar:
    case Layout::Planar: {
      if (f.samples != Samples::Yuv || f.luma_bytes != 1) return false;
      // A recording keeps the format's own subsampling.
      const bool recorded = Shifts(f, 1, 1)   ? f.recorded == JpegSampling::S420
                            : Shifts(f, 1, 0) ? f.recorded == JpegSampling::S422
                                              : false;
      if (!recorded) return false;
      if (f.layout == Layout::Planar) return !f.v_first && f.libyuv == PlanarFourcc(f);
      // libyuv reads 4:2:0 pairs either way round; other subsamplings are
      // split into its planes first.
      if (Shifts(f, 1, 1) && f.libyuv == Fourcc(f.v_first ? "NV21" : "NV12")) return true;
      return f.libyuv == PlanarFourcc(f);
    }
  }
  return false;
}

// A row the code cannot split fails here rather than on a camera's first
// frame.
constexpr bool RowsAreUsable() {
  for (const PixelFormatInfo& f : kPixelFormats) {
    if (f.v4l2[0] == 0 || (f.raw() && f.pipewire == nullptr)) return false;
    if (!Splittable(f)) return false;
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
