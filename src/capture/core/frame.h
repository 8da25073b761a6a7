// The picture types shared by drivers, writers and the capture window.
// No widget or device header here: drivers and writers build without either.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/core/pixel_format.h"

namespace cap {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Larger than any camera delivers; keeps a hostile header or driver from
// asking for gigabytes.
inline constexpr int kMaxFrameSide = 8192;
inline bool FrameSizeInRange(Size s) {
  return s.width > 0 && s.height > 0 && s.width <= kMaxFrameSide && s.height <= kMaxFrameSide;
}
// The fastest rate any camera is taken at.
inline constexpr int kMaxFrameRate = 240;
// The largest side a JPEG (and so an MJPEG recording) can have.
inline constexpr int kMaxJpegSide = 65500;

// A camera's frame rate as the driver reports it: frames per second =
// numerator / denominator (V4L2 gives the inverse, the frame interval).
struct FrameRate {
  int numerator = 30;
  int denominator = 1;
  double fps() const { return denominator ? double(numerator) / denominator : 0.0; }
  std::int64_t period_us() const { return numerator > 0 ? std::int64_t(1'000'000) * denominator / numerator : 0; }
  friend bool operator==(const FrameRate&, const FrameRate&) = default;
};

struct StreamFormat {
  PixelFormat pixel = PixelFormat::YUYV;
  Size size;
  FrameRate rate;
};

// One frame as the camera delivered it: a raw frame with its rows packed (no
// padding; see raw_layout.h) or one complete JPEG image.
struct RawFrame {
  PixelFormat pixel = PixelFormat::YUYV;
  Size size;
  std::vector<std::uint8_t> data;
  // The camera's own frame clock: consecutive frames differ by 1; a jump of k
  // means k - 1 frame periods passed without a frame for us (dropped or late).
  std::uint64_t sequence = 0;
  std::int64_t timestamp_us = 0;  // monotonic capture time
  // Set by the driver that has already checked a JPEG frame's markers and
  // header against `size`, so later stages need not parse it again.
  bool checked = false;
};

// A decoded picture: 8-bit B,G,R triplets, top row first, rows packed
// (stride = 3 * width). This is what a bitmap holds.
struct Image {
  Size size;
  std::vector<std::uint8_t> bgr;
  bool empty() const { return size.width <= 0 || size.height <= 0; }
  std::size_t stride() const { return std::size_t(size.width) * 3; }
};

// The picture shown live: 32-bit pixels B,G,R,255 in memory order (what Qt
// paints fastest as Format_RGB32), rows packed (stride = 4 * width).
struct LivePicture {
  Size size;
  std::vector<std::uint8_t> pixels;
  bool empty() const { return size.width <= 0 || size.height <= 0; }
  std::size_t stride() const { return std::size_t(size.width) * 4; }
};

}  // namespace cap
