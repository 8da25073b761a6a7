// Finding the V4L2 capture devices and what they call themselves.
#pragma once

#include <string>
#include <vector>

#include "device_io.h"
#include "result.h"

namespace cap {

struct V4l2Device {
  std::string path;  // "/dev/video0"
  std::string card;  // what the driver calls the camera
};

// The capture devices named video<N> under `dir`, in N order, that offer
// video capture with streaming I/O.
std::vector<V4l2Device> ListV4l2Devices(DeviceIo& io, const std::string& dir);

// The card name of the capture device at `path`, or an Error saying why it
// is not one.
Result<std::string> QueryCaptureCard(DeviceIo& io, const std::string& path);

// The same for a device already open as `fd`.
Result<std::string> ReadCaptureCard(DeviceIo& io, int fd, const std::string& path);

// "HD Webcam (/dev/video0)"
std::string V4l2DisplayName(const V4l2Device& device);

}  // namespace cap
