// The system calls a V4L2 camera is driven through. The driver never calls
// the kernel directly, so that a scripted device can stand in for a camera
// on machines that have none. Each call behaves like its libc namesake:
// -1 (or MAP_FAILED) with errno set on failure.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "capture/core/unique_fd.h"

namespace cap {

// Descriptors it opens are owned as UniqueFd(fd, &io), closed through it.
class DeviceIo : public FdCloser {
 public:
  virtual int Open(const char* path, int flags) = 0;
  int Close(int fd) override = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* Mmap(std::size_t length, int prot, int flags, int fd, off_t offset) = 0;
  virtual int Munmap(void* addr, std::size_t length) = 0;
  virtual int Poll(pollfd* fds, nfds_t count, int timeout_ms) = 0;
};

// The kernel itself; lives for the whole process.
DeviceIo& SystemDeviceIo();

}  // namespace cap
