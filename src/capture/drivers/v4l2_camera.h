// Cameras behind the kernel's V4L2 interface, driven through DeviceIo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/core/camera.h"
#include "capture/drivers/camera_options.h"
#include "capture/drivers/device_io.h"
#include "capture/core/result.h"
#include "capture/drivers/v4l2_devices.h"

namespace cap {

// A recording takes each frame on a thread that does nothing else, so the
// buffers only have to cover that thread's scheduling delays on a loaded
// machine, not the disk: eight are a quarter of a second at 30 fps. ffmpeg
// asks for 256 and uvcvideo grants at most 32, but each is a whole frame of
// kernel memory (16 MiB at 4K) that the queue to the disk holds better: only
// as much as it needs, and the frames handed back at once.
inline constexpr std::uint32_t kV4l2BufferCount = 8;

// Opens the device, negotiates a format (by default MJPEG before YUYV,
// kPreferredSize or the closest, kPreferredFps if the driver takes it; `request`
// overrides any of them) and starts streaming. `io` must outlive the camera.
Result<std::unique_ptr<Camera>> ConnectV4l2(DeviceIo& io, const std::string& path,
                                            const CameraRequest& request = {});

}  // namespace cap
