#include "raw_layout.h"

#include <algorithm>
#include <cstring>

namespace cap {
namespace {

std::size_t Bytes(const RawLayout& l, bool padded) {
  std::size_t total = 0;
  for (int i = 0; i < l.count; ++i)
    total += padded ? l.planes[i].pitch * l.planes[i].rows : l.planes[i].row * l.planes[i].rows;
  return total;
}

}  // namespace

RawLayout LayoutOf(PixelFormat pixel, Size size, std::size_t pitch) {
  const std::size_t w = std::size_t(size.width), h = std::size_t(size.height);
  const std::size_t half_w = (w + 1) / 2, half_h = (h + 1) / 2;
  auto at_least = [](std::size_t p, std::size_t row) { return std::max(p, row); };
  RawLayout l;
  switch (pixel) {
    case PixelFormat::YUYV:
    case PixelFormat::UYVY:
      l.planes[0] = {2 * w, h, at_least(pitch, 2 * w)};
      l.count = 1;
      break;
    case PixelFormat::RGB24:
    case PixelFormat::BGR24:
      l.planes[0] = {3 * w, h, at_least(pitch, 3 * w)};
      l.count = 1;
      break;
    case PixelFormat::GREY:
      l.planes[0] = {w, h, at_least(pitch, w)};
      l.count = 1;
      break;
    case PixelFormat::NV12:
    case PixelFormat::NV21: {
      const std::size_t p = at_least(pitch, w);
      l.planes[0] = {w, h, p};
      l.planes[1] = {2 * half_w, half_h, std::max(p, 2 * half_w)};
      l.count = 2;
      break;
    }
    case PixelFormat::I420: {
      const std::size_t p = at_least(pitch, w);
      const std::size_t cp = std::max(p / 2, half_w);
      l.planes[0] = {w, h, p};
      l.planes[1] = {half_w, half_h, cp};
      l.planes[2] = {half_w, half_h, cp};
      l.count = 3;
      break;
    }
    case PixelFormat::MJPEG:
      break;
  }
  return l;
}


std::size_t PackedFrameBytes(PixelFormat pixel, Size size) {
  return Bytes(LayoutOf(pixel, size, 0), false);
}

std::size_t PaddedFrameBytes(PixelFormat pixel, Size size, std::size_t pitch) {
  const RawLayout l = LayoutOf(pixel, size, pitch);
  // The last row of a single plane need not be padded: some drivers report
  // exactly that much used.
  if (l.count == 1 && l.planes[0].rows > 0)
    return l.planes[0].pitch * (l.planes[0].rows - 1) + l.planes[0].row;
  return Bytes(l, true);
}

void PackFrame(PixelFormat pixel, Size size, std::size_t pitch, const std::uint8_t* src,
               std::vector<std::uint8_t>& out) {
  const RawLayout l = LayoutOf(pixel, size, pitch);
  out.resize(Bytes(l, false));
  std::uint8_t* dst = out.data();
  for (int i = 0; i < l.count; ++i) {
    const Plane& p = l.planes[i];
    if (p.pitch == p.row) {
      std::memcpy(dst, src, p.row * p.rows);
    } else {
      for (std::size_t y = 0; y < p.rows; ++y) std::memcpy(dst + y * p.row, src + y * p.pitch, p.row);
    }
    dst += p.row * p.rows;
    src += p.pitch * p.rows;
  }
}

}  // namespace cap
