#include "raw_layout.h"

#include <libyuv/video_common.h>

#include <algorithm>
#include <cstring>

namespace cap {
namespace {

struct Plane {
  std::size_t row = 0;    // bytes of one packed row
  std::size_t rows = 0;
  std::size_t pitch = 0;  // bytes between rows in the device's buffer
};

// Up to three planes; a plane with no rows ends the list.
struct Layout {
  Plane planes[3];
  bool known = false;
};

Layout LayoutOf(std::uint32_t fourcc, Size size, std::size_t pitch) {
  const std::size_t w = std::size_t(size.width), h = std::size_t(size.height);
  const std::size_t half_w = (w + 1) / 2, half_h = (h + 1) / 2;
  auto at_least = [](std::size_t p, std::size_t row) { return std::max(p, row); };
  Layout l;
  l.known = true;
  switch (fourcc) {
    case libyuv::FOURCC_YUY2:
    case libyuv::FOURCC_UYVY:
      l.planes[0] = {2 * w, h, at_least(pitch, 2 * w)};
      break;
    case libyuv::FOURCC_24BG:
    case libyuv::FOURCC_RAW:
      l.planes[0] = {3 * w, h, at_least(pitch, 3 * w)};
      break;
    case libyuv::FOURCC_J400:
    case libyuv::FOURCC_I400:
      l.planes[0] = {w, h, at_least(pitch, w)};
      break;
    case libyuv::FOURCC_NV12:
    case libyuv::FOURCC_NV21: {
      const std::size_t p = at_least(pitch, w);
      l.planes[0] = {w, h, p};
      l.planes[1] = {2 * half_w, half_h, std::max(p, 2 * half_w)};
      break;
    }
    case libyuv::FOURCC_I420: {
      const std::size_t p = at_least(pitch, w);
      const std::size_t cp = std::max(p / 2, half_w);
      l.planes[0] = {w, h, p};
      l.planes[1] = {half_w, half_h, cp};
      l.planes[2] = {half_w, half_h, cp};
      break;
    }
    default:
      l.known = false;
  }
  return l;
}

std::size_t Bytes(const Layout& l, bool padded) {
  std::size_t total = 0;
  for (const Plane& p : l.planes) {
    if (p.rows == 0) break;
    total += padded ? p.pitch * p.rows : p.row * p.rows;
  }
  return l.known ? total : 0;
}

}  // namespace

std::size_t PackedFrameBytes(std::uint32_t fourcc, Size size) {
  return Bytes(LayoutOf(fourcc, size, 0), false);
}

std::size_t PaddedFrameBytes(std::uint32_t fourcc, Size size, std::size_t pitch) {
  const Layout l = LayoutOf(fourcc, size, pitch);
  // The last row of a single plane need not be padded: some drivers report
  // exactly that much used.
  if (l.known && l.planes[1].rows == 0 && l.planes[0].rows > 0)
    return l.planes[0].pitch * (l.planes[0].rows - 1) + l.planes[0].row;
  return Bytes(l, true);
}

void PackFrame(std::uint32_t fourcc, Size size, std::size_t pitch, const std::uint8_t* src,
               std::vector<std::uint8_t>& out) {
  const Layout l = LayoutOf(fourcc, size, pitch);
  out.resize(Bytes(l, false));
  std::uint8_t* dst = out.data();
  for (const Plane& p : l.planes) {
    if (p.rows == 0) break;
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
