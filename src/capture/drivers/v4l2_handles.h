// Owning wrappers for what a V4L2 stream holds besides its descriptor (a
// UniqueFd closed through DeviceIo): each mapped buffer and the running
// stream. A camera declares the descriptor, the buffers, then the stream, so
// that destruction stops the stream, unmaps, then closes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "capture/drivers/device_io.h"
#include "capture/core/result.h"

namespace cap {

// The outcome of one ioctl after EINTR retries; errno is left as the call
// set it so callers can tell EAGAIN from a vanished device.
struct IoctlStatus {
  int err = 0;
  const char* request = "";
  unsigned long code = 0;
  explicit operator bool() const { return err == 0; }
  // The cause is read for the call that failed: ENOSPC from STREAMON is
  // the bus, not the disk.
  Error ToError(const std::string& device) const;
};

IoctlStatus Xioctl(DeviceIo& io, int fd, unsigned long request, void* arg, const char* name);
// Spells the request's own name into the error message.
#define CAP_IOCTL(io, fd, request, arg) ::cap::Xioctl((io), (fd), (request), (arg), #request)

class MmapBuffer {
 public:
  MmapBuffer() = default;
  MmapBuffer(DeviceIo* io, void* addr, std::size_t length) : io_(io), addr_(addr), length_(length) {}
  MmapBuffer(MmapBuffer&& o) noexcept
      : io_(o.io_), addr_(std::exchange(o.addr_, nullptr)), length_(std::exchange(o.length_, 0)) {}
  MmapBuffer& operator=(MmapBuffer&& o) noexcept {
    if (this != &o) {
      Reset();
      io_ = o.io_;
      addr_ = std::exchange(o.addr_, nullptr);
      length_ = std::exchange(o.length_, 0);
    }
    return *this;
  }
  ~MmapBuffer() { Reset(); }
  const unsigned char* data() const { return static_cast<const unsigned char*>(addr_); }
  std::size_t length() const { return length_; }
  void Reset();

 private:
  DeviceIo* io_ = nullptr;
  void* addr_ = nullptr;
  std::size_t length_ = 0;
};

// Sends STREAMOFF when it goes, so no path out of a running stream forgets it.
class StreamGuard {
 public:
  StreamGuard() = default;
  StreamGuard(DeviceIo* io, int fd) : io_(io), fd_(fd) {}
  StreamGuard(StreamGuard&& o) noexcept : io_(o.io_), fd_(std::exchange(o.fd_, -1)) {}
  StreamGuard& operator=(StreamGuard&& o) noexcept {
    if (this != &o) {
      Reset();
      io_ = o.io_;
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~StreamGuard() { Reset(); }
  void Reset();

 private:
  DeviceIo* io_ = nullptr;
  int fd_ = -1;
};

}  // namespace cap
