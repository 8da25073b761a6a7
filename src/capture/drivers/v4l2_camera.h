// Cameras behind the kernel's V4L2 interface, driven through DeviceIo.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/core/camera.h"
#include "capture/drivers/camera_options.h"
#include "capture/drivers/device_io.h"
#include "capture/core/result.h"
#include "capture/drivers/v4l2_devices.h"

namespace cap {

// Opens the device, negotiates a format (by default MJPEG before YUYV,
// kPreferredSize or the closest, kPreferredFps if the driver takes it; `request`
// overrides any of them) and starts streaming. `io` must outlive the camera.
Result<std::unique_ptr<Camera>> ConnectV4l2(DeviceIo& io, const std::string& path,
                                            const CameraRequest& request = {});

}  // namespace cap
