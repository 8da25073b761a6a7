// Raw camera frames to JPEG for MJPEG recordings, with no trip through RGB
// where the camera sends YUV: 4:2:2 sources stay 4:2:2, 4:2:0 ones 4:2:0,
// grey ones grey, as the pixel-format table's `recorded` says.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/core/frame.h"
#include "capture/core/result.h"

namespace cap {

class RawJpegEncoder {
 public:
  explicit RawJpegEncoder(int quality = 85);
  ~RawJpegEncoder();
  RawJpegEncoder(const RawJpegEncoder&) = delete;
  RawJpegEncoder& operator=(const RawJpegEncoder&) = delete;

  // The JPEG stays valid until the next call. `frame` is a packed raw frame
  // (see raw_layout.h) of `pixel`; MJPEG is refused.
  Result<void> Encode(PixelFormat pixel, Size size, const std::uint8_t* frame, std::size_t bytes,
                      const std::uint8_t** jpeg, std::size_t* jpeg_size);

 private:
  struct Handle;
  struct YuvPlanes {
    const unsigned char* plane[3];
    int stride[3];
  };
  Result<void> CheckInput(const PixelFormatInfo& info, Size size, std::size_t bytes) const;
  Result<void> ReserveOutput(Size size, int samp);
  YuvPlanes PlanesOf(const PixelFormatInfo& info, Size size, const std::uint8_t* frame);

  std::unique_ptr<Handle> h_;
  int quality_;
  std::vector<std::uint8_t> y_, u_, v_;
};

}  // namespace cap
