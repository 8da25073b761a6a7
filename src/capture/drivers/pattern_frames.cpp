#include "capture/drivers/pattern_frames.h"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <array>
#include <utility>

#include "capture/core/raw_layout.h"
#include "capture/drivers/pattern.h"

namespace cap {
namespace {

constexpr int kMinWidth = kCounterBits * kCounterBlock;
constexpr int kMaxWidth = 7680, kMaxHeight = 4320;
constexpr int kJpegQuality = 85;

// The painted luma is studio range (16..235); a full-range format gets it
// stretched, so that its black and white are 0 and 255 as a camera's are.
constexpr std::array<std::uint8_t, 256> kStudioToFull = [] {
  std::array<std::uint8_t, 256> t{};
  for (int y = 0; y < 256; ++y) t[std::size_t(y)] = std::uint8_t(std::clamp((y - 16) * 255 / 219, 0, 255));
  return t;
}();

}  // namespace

bool PatternSizeFits(Size size) {
  return size.width >= kMinWidth && size.width <= kMaxWidth && size.width % 2 == 0 &&
         size.height >= kCounterBlock && size.height <= kMaxHeight;
}

bool PatternPaints(const PixelFormatInfo& info) {
  // The planes hold 4:2:2: a format may take their chroma as it is or drop
  // every other row, never ask for more.
  return info.samples != Samples::Yuv || !info.raw() || (info.chroma_shift_w == 1 && info.chroma_shift_h <= 1);
}

PatternFrames::PatternFrames(PixelFormat pixel, Size size)
    : info_(InfoFor(pixel)), size_(size), painter_(size) {
  const std::size_t w = std::size_t(size.width), h = std::size_t(size.height);
  planes_.resize(w * h * 2);
  if (!info_.raw()) {
    encoder_ = MakeTjCompressor();
    jpeg_cap_ = tjBufSize(size.width, size.height, TJSAMP_422);
    jpeg_.reset(tjAlloc(static_cast<int>(jpeg_cap_)));
  }
}

bool PatternFrames::Ready() const { return info_.raw() || (encoder_ && jpeg_); }

void PatternFrames::Paint(std::uint64_t tick, std::uint32_t n, RawFrame& out) {
  const std::size_t w = std::size_t(size_.width), h = std::size_t(size_.height);
  std::uint8_t* y = planes_.data();
  painter_.PaintPlanes(tick, n, y, y + w * h, y + w * h + w / 2 * h);
  FromPlanes(out);
}

void PatternFrames::PaintWhite(RawFrame& out) {
  const std::size_t luma = std::size_t(size_.width) * std::size_t(size_.height);
  std::fill(planes_.begin(), planes_.begin() + std::ptrdiff_t(luma), std::uint8_t(255));
  std::fill(planes_.begin() + std::ptrdiff_t(luma), planes_.end(), std::uint8_t(128));
  FromPlanes(out);
}

// The painted 4:2:2 planes laid out as the format's row says.
void PatternFrames::FromPlanes(RawFrame& out) {
  out.pixel = info_.pixel;
  out.size = size_;
  if (!info_.raw()) return Encode(out);
  const int w = size_.width, h = size_.height, half = w / 2;
  const std::uint8_t* y = planes_.data();
  const std::uint8_t* u = y + std::size_t(w) * h;
  const std::uint8_t* v = u + std::size_t(half) * h;
  const RawLayout l = LayoutOf(info_.pixel, size_, 0);
  out.data.resize(PackedFrameBytes(info_.pixel, size_));
  std::uint8_t* dst = out.data.data();
  std::uint8_t* second = dst + l.planes[0].row * l.planes[0].rows;
  const int row0 = int(l.planes[0].row);
  if (info_.samples == Samples::Luma) {
    for (std::size_t i = 0; i < out.data.size(); ++i) dst[i] = kStudioToFull[y[i]];
    return;
  }
  if (info_.samples == Samples::Rgb) {
    if (info_.RedFirst())
      libyuv::I422ToRAW(y, w, u, half, v, half, dst, row0, w, h);
    else
      libyuv::I422ToRGB24(y, w, u, half, v, half, dst, row0, w, h);
    return;
  }
  if (info_.v_first) std::swap(u, v);
  // 4:2:0 takes every other row of the 4:2:2 chroma.
  const int chroma_pitch = half << info_.chroma_shift_h, rows = info_.ChromaHeight(h);
  switch (info_.layout) {
    case Layout::Packed:
      if (info_.ChromaLeads())
        libyuv::I422ToUYVY(y, w, u, half, v, half, dst, row0, w, h);
      else
        libyuv::I422ToYUY2(y, w, u, half, v, half, dst, row0, w, h);
      break;
    case Layout::SemiPlanar:
      libyuv::CopyPlane(y, w, dst, w, w, h);
      libyuv::MergeUVPlane(u, chroma_pitch, v, chroma_pitch, second, int(l.planes[1].row), half, rows);
      break;
    case Layout::Planar:
      libyuv::CopyPlane(y, w, dst, w, w, h);
      libyuv::CopyPlane(u, chroma_pitch, second, half, half, rows);
      libyuv::CopyPlane(v, chroma_pitch, second + l.planes[1].row * l.planes[1].rows, half, half, rows);
      break;
    case Layout::Jpeg:
      break;
  }
}

void PatternFrames::Encode(RawFrame& out) {
  const int w = size_.width, h = size_.height;
  const std::uint8_t* y = planes_.data();
  const unsigned char* planes[3] = {y, y + std::size_t(w) * h, y + std::size_t(w) * h + std::size_t(w / 2) * h};
  const int strides[3] = {w, w / 2, w / 2};
  unsigned char* dst = jpeg_.get();
  unsigned long len = jpeg_cap_;
  if (tjCompressFromYUVPlanes(encoder_.get(), planes, w, strides, h, TJSAMP_422, &dst, &len,
                              kJpegQuality, TJFLAG_NOREALLOC) != 0) {
    out.data.clear();  // the check counts it as an empty buffer
    return;
  }
  out.data.assign(dst, dst + len);
}

}  // namespace cap
