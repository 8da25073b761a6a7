// Finding the V4L2 capture devices and what they call themselves.
#pragma once

#include <string>
#include <vector>

#include "capture/drivers/device_io.h"
#include "capture/core/result.h"

namespace cap {

struct V4l2Device {
  std::string path;  // "/dev/video0"
  std::string card;  // what the driver calls the camera
  bool infrared = false;
};

struct V4l2Listing {
  // The cameras we can show, colour ones first (see v4l2_ranking.h).
  std::vector<V4l2Device> cameras;
  // Every V4L2 node under the directory, listed or not, so that other
  // drivers can leave out what is only another view of one of them.
  std::vector<std::string> nodes;
};

// The nodes named video<N> under `dir`, ranked.
V4l2Listing ListV4l2Devices(DeviceIo& io, const std::string& dir);

// The card name of the capture device at `path`, or an Error saying why it
// is not one.
Result<std::string> QueryCaptureCard(DeviceIo& io, const std::string& path);

// The same for a device already open as `fd`.
Result<std::string> ReadCaptureCard(DeviceIo& io, int fd, const std::string& path);

// "HD Webcam (/dev/video0)"
std::string V4l2DisplayName(const V4l2Device& device);

}  // namespace cap
