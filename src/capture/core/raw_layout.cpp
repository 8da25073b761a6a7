#include "capture/core/raw_layout.h"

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
  const PixelFormatInfo& f = InfoFor(pixel);
  const std::size_t w = std::size_t(size.width), h = std::size_t(size.height);
  const std::size_t cw = std::size_t(f.ChromaWidth(size.width));
  const std::size_t ch = std::size_t(f.ChromaHeight(size.height));
  const std::size_t luma_row = f.luma_bytes * w;
  const std::size_t p = std::max(pitch, luma_row);
  RawLayout l;
  switch (f.layout) {
    case Layout::Packed:
      l.planes[0] = {luma_row, h, p};
      l.count = 1;
      break;
    case Layout::SemiPlanar:
      l.planes[0] = {luma_row, h, p};
      l.planes[1] = {2 * cw, ch, std::max(p, 2 * cw)};
      l.count = 2;
      break;
    case Layout::Planar: {
      const std::size_t cp = std::max(p >> f.chroma_shift_w, cw);
      l.planes[0] = {luma_row, h, p};
      l.planes[1] = {cw, ch, cp};
      l.planes[2] = {cw, ch, cp};
      l.count = 3;
      break;
    }
    case Layout::Jpeg:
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
