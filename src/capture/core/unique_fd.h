// A file descriptor that closes itself. Move-only. Descriptors opened
// through something other than libc (a camera's system-call layer, a fake
// device in tests) name that closer so they go back where they came from.
#pragma once

#include <unistd.h>

#include <utility>

namespace cap {

class FdCloser {
 public:
  virtual ~FdCloser() = default;
  virtual int Close(int fd) = 0;
};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd, FdCloser* closer = nullptr) : fd_(fd), closer_(closer) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)), closer_(o.closer_) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
      closer_ = o.closer_;
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and reports what close() said: on some file systems a
  // delayed write error only shows up here.
  int close() {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return 0;
    return closer_ ? closer_->Close(fd) : ::close(fd);
  }
  void reset() { close(); }

 private:
  int fd_ = -1;
  FdCloser* closer_ = nullptr;
};

}  // namespace cap
