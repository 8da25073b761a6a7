#include "capture/drivers/v4l2_handles.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "capture/drivers/device_errors.h"

namespace cap {
namespace {

DeviceCall CallOf(unsigned long request) {
  switch (request) {
    case VIDIOC_REQBUFS: case VIDIOC_QUERYBUF: case VIDIOC_QBUF: return DeviceCall::Buffers;
    case VIDIOC_STREAMON: return DeviceCall::Stream;
    case VIDIOC_DQBUF: return DeviceCall::Frame;
    default: return DeviceCall::Query;
  }
}

}  // namespace

Error IoctlStatus::ToError(const std::string& device) const {
  return Fail(device + ": " + request + " failed: " + std::strerror(err),
              CauseOfDeviceErrno(CallOf(code), err));
}

IoctlStatus Xioctl(DeviceIo& io, int fd, unsigned long request, void* arg, const char* name) {
  int r;
  do {
    r = io.Ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return IoctlStatus{r == -1 ? errno : 0, name, request};
}

void MmapBuffer::Reset() {
  if (addr_ != nullptr) io_->Munmap(std::exchange(addr_, nullptr), std::exchange(length_, 0));
}

void StreamGuard::Reset() {
  if (fd_ < 0) return;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // A device that is already gone refuses this; there is nothing left to stop.
  (void)CAP_IOCTL(*io_, std::exchange(fd_, -1), VIDIOC_STREAMOFF, &type);
}

}  // namespace cap
