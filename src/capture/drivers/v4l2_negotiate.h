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
  std::uint32_t fourcc = 0;         // what the format was asked for under
};

// One format, size and rate to ask a device for.
struct Mode {
  std::uint32_t fourcc = 0;
  Size size;
  FrameRate rate;
};

// The user's request where the device allows it, else kPreferredSize at
// kPreferredFps, in the first format of the preference order the device
// takes, leaving out the formats in `skip` (ones already seen to send
// nothing).
Result<Negotiated> Negotiate(DeviceIo& io, int fd, const std::string& device,
                             const CameraRequest& request, std::span<const PixelFormat> skip = {});

// The modes that need less of the bus than `current`, in the order they are
// tried when the bus cannot carry it: the same size and rate compressed
// (MJPEG), when `current` is raw; then each smaller size the device lists,
// largest first, at the same rate; then each lower rate it lists, highest
// first, at the current size and then the smaller ones. Formats in `skip`
// are left out. At most `limit` modes.
std::vector<Mode> LighterModes(DeviceIo& io, int fd, const Negotiated& current,
                               std::span<const PixelFormat> skip = {}, std::size_t limit = 24);
// Sets exactly `mode` where the device takes it; what it runs at is read back.
Result<Negotiated> SetMode(DeviceIo& io, int fd, const std::string& device, const Mode& mode);

}  // namespace cap
