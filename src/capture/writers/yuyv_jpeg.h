// Packed YUYV 4:2:2 straight to JPEG 4:2:2: the camera's chroma is kept as
// it came, with no trip through BGR.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame.h"
#include "result.h"

namespace cap {

class YuyvJpegEncoder {
 public:
  explicit YuyvJpegEncoder(int quality = 85);
  ~YuyvJpegEncoder();
  YuyvJpegEncoder(const YuyvJpegEncoder&) = delete;
  YuyvJpegEncoder& operator=(const YuyvJpegEncoder&) = delete;

  // The JPEG stays valid until the next call. Width must be even (each
  // chroma pair covers two pixels) and `yuyv` at least 2 * width * height.
  Result<void> Encode(Size size, const std::uint8_t* yuyv, std::size_t bytes,
                      const std::uint8_t** jpeg, std::size_t* jpeg_size);

 private:
  struct Handle;
  std::unique_ptr<Handle> h_;
  int quality_;
  std::vector<std::uint8_t> y_, u_, v_;
};

}  // namespace cap
