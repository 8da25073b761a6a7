#include "picture.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

namespace webcam {
namespace {

constexpr int kBits = 24;
constexpr int kBlock = 16;
constexpr int kQuality = 85;

}  // namespace

Painter::Painter(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, PictureStyle style)
    : fourcc_(fourcc), width_(width), height_(height), style_(style) {
  y_.resize(std::size_t(width) * height);
  u_.resize(std::size_t(width / 2) * height);
  v_.resize(std::size_t(width / 2) * height);
  if (fourcc == V4L2_PIX_FMT_MJPEG) {
    tj_ = tjInitCompress();
    jpeg_.resize(tjBufSize(int(width), int(height), TJSAMP_422));
  }
}

Painter::~Painter() {
  if (tj_) tjDestroy(tj_);
}

void Painter::Scene(std::uint32_t counter) {
  std::fill(y_.begin(), y_.end(), 96);
  std::fill(u_.begin(), u_.end(), 128);
  std::fill(v_.begin(), v_.end(), 128);
  // A bar that moves, so that a frame shown twice is seen as such.
  const std::uint32_t bar = width_ >= 32 ? (counter * 8) % (width_ - 31) : 0;
  for (std::uint32_t row = kBlock; row < height_; ++row) {
    std::memset(&y_[std::size_t(row) * width_ + bar], 200, std::min<std::uint32_t>(32, width_));
    std::memset(&v_[std::size_t(row) * (width_ / 2) + bar / 2], 180, std::min<std::uint32_t>(16, width_ / 2));
  }
  for (int bit = 0; bit < kBits; ++bit) {
    const bool one = (counter >> (kBits - 1 - bit)) & 1;
    const std::uint32_t left = std::uint32_t(bit) * kBlock;
    if (left >= width_) break;  // a small picture carries the high bits only
    const std::uint32_t span = std::min<std::uint32_t>(kBlock, width_ - left);
    for (std::uint32_t row = 0; row < std::min<std::uint32_t>(kBlock, height_); ++row)
      std::memset(&y_[std::size_t(row) * width_ + left], one ? 255 : 0, span);
  }
}

std::size_t Painter::Paint(std::uint32_t counter, std::uint8_t* out, std::size_t capacity) {
  if (fourcc_ != V4L2_PIX_FMT_MJPEG && fourcc_ != V4L2_PIX_FMT_YUYV) return 0;
  Scene(counter);
  return fourcc_ == V4L2_PIX_FMT_MJPEG ? Jpeg(out, capacity) : Yuyv(out, capacity);
}

std::size_t Painter::Jpeg(std::uint8_t* out, std::size_t capacity) {
  const unsigned char* planes[3] = {y_.data(), u_.data(), v_.data()};
  const int strides[3] = {int(width_), int(width_ / 2), int(width_ / 2)};
  unsigned char* dst = jpeg_.data();
  unsigned long size = jpeg_.size();
  if (tjCompressFromYUVPlanes(tj_, planes, int(width_), strides, int(height_), TJSAMP_422, &dst,
                              &size, kQuality, TJFLAG_NOREALLOC) != 0)
    return 0;
  std::size_t n = size;
  if (style_.no_dht) n = StripHuffmanTables(jpeg_.data(), n);
  n = std::min(n, capacity);
  std::memcpy(out, jpeg_.data(), n);
  return n;
}

std::size_t Painter::Yuyv(std::uint8_t* out, std::size_t capacity) const {
  const std::size_t line = std::size_t(width_) * 2;
  if (capacity < line * height_) return 0;
  for (std::uint32_t row = 0; row < height_; ++row) {
    std::uint8_t* d = out + row * line;
    const std::uint8_t* y = &y_[std::size_t(row) * width_];
    const std::uint8_t* u = &u_[std::size_t(row) * (width_ / 2)];
    const std::uint8_t* v = &v_[std::size_t(row) * (width_ / 2)];
    for (std::uint32_t x = 0; x < width_ / 2; ++x) {
      d[4 * x] = y[2 * x];
      d[4 * x + 1] = u[x];
      d[4 * x + 2] = y[2 * x + 1];
      d[4 * x + 3] = v[x];
    }
  }
  return line * height_;
}

std::size_t StripHuffmanTables(std::uint8_t* jpeg, std::size_t size) {
  std::size_t at = 2;  // after SOI
  while (at + 4 <= size && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xDA) break;  // start of scan: the header is over
    const std::size_t length = 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    if (at + length > size) break;
    if (marker == 0xC4) {
      std::memmove(jpeg + at, jpeg + at + length, size - at - length);
      size -= length;
    } else {
      at += length;
    }
  }
  return size;
}

}  // namespace webcam
