// libavformat's output over a descriptor we own, so that the recorder can
// also touch the file directly (header fields, space reservation, truncation).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVIOContext;

namespace cap {

class FdOutput {
 public:
  // `fd` must stay open for the life of this object; it is not closed here.
  static std::unique_ptr<FdOutput> Create(int fd);
  ~FdOutput();
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  AVIOContext* avio() const;
  // The first write error (errno), or 0. Once set, nothing more is written.
  int error() const { return errno_; }
  // Bytes known to be in the file after the last flush.
  std::int64_t end() const { return end_; }

 private:
  explicit FdOutput(int fd) : fd_(fd) {}
  static int WritePacket(void* opaque, std::uint8_t* buf, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

  struct AvioFree {
    void operator()(AVIOContext* c) const;
  };
  int fd_;
  std::int64_t pos_ = 0;
  std::int64_t end_ = 0;
  int errno_ = 0;
  std::unique_ptr<AVIOContext, AvioFree> avio_;
};

}  // namespace cap
