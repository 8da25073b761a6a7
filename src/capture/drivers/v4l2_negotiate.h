// Agreeing on a pixel format, size and rate with a V4L2 device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/drivers/camera_options.h"
#include "capture/drivers/device_io.h"
#include <span>

#include "capture/core/frame.h"
#include "capture/core/result.h"

namespace cap {

struct Negotiated {
  StreamFormat format;              // as the driver reports it after setting
  std::size_t bytes_per_line = 0;   // YUYV row pitch; 0 for MJPEG
};

inline constexpr Size kPreferredSize{640, 480};
inline constexpr int kPreferredFps = 30;

// The user's request where the device allows it, else 640x480 at 30 fps in
// the first format of the preference order the device takes, leaving out
// the formats in `skip` (ones already seen to send nothing).
Result<Negotiated> Negotiate(DeviceIo& io, int fd, const std::string& device,
                             const CameraRequest& request, std::span<const PixelFormat> skip = {});

}  // namespace cap
