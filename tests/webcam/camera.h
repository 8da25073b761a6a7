// One USB webcam as uvcvideo shows it, for the one path the options name:
// the program's descriptor is one end of a socket pair, so its own poll()
// works untouched; a thread per stream makes frames on CLOCK_MONOTONIC and
// wakes the reader by writing a byte per finished buffer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "event_log.h"
#include "options.h"

struct v4l2_buffer;
struct v4l2_format;

namespace webcam {

class Camera {
 public:
  explicit Camera(Options options);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // As the system calls they stand in for: -1 (MAP_FAILED) with errno set.
  int Open(int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long request, void* arg);
  void* Mmap(int fd, std::size_t length, int prot, int flags, off_t offset);
  void Unmapped(void* addr);
  bool Owns(int fd);

 private:
  enum class BufferState { Dequeued, Queued, Filling, Done };
  struct Buffer {
    BufferState state = BufferState::Dequeued;
    std::uint32_t bytesused = 0, flags = 0, sequence = 0;
    std::int64_t stamp_us = 0;
  };
  struct Handle {
    int peer = -1;  // our end of the pair: one byte per finished buffer
    bool nonblocking = false;
  };
  struct Mode {
    std::size_t format = 0, size = 0;
    std::uint32_t interval = 0;  // index into the size's intervals
  };
  using Lock = std::unique_lock<std::mutex>;

  int Dispatch(Lock& lock, int fd, unsigned long request, void* arg);
  int SetFormat(int fd, v4l2_format& f, bool apply);
  void DescribeFormat(const Mode& m, v4l2_format& f) const;
  int RequestBuffers(int fd, std::uint32_t count);
  int Queue(int fd, v4l2_buffer& b);
  int Dequeue(Lock& lock, int fd, v4l2_buffer& b);
  int StreamOn(int fd);
  void StreamOff(Lock& lock);
  void FreeBuffers();
  void Describe(std::uint32_t index, v4l2_buffer& b) const;
  bool Privileged(int fd);
  bool HeldElsewhere() const;
  double DeliveredFps() const;
  std::uint32_t FrameBytes() const;
  void Stream(std::uint64_t generation);
  void Unplug(Lock& lock);

  const Options options_;
  EventLog log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<int, Handle> handles_;
  std::atomic<int> open_handles_ = 0;  // lets Owns() skip the lock for every other descriptor
  int owner_ = -1;  // the descriptor that set the format or got buffers
  Mode mode_;
  // Buffers: one memfd, each buffer at index * stride_.
  int memfd_ = -1;
  std::uint8_t* base_ = nullptr;
  std::size_t stride_ = 0;
  std::vector<Buffer> buffers_;
  std::deque<std::uint32_t> queued_, done_;
  std::set<void*> mappings_;  // the program's mappings of them
  bool streaming_ = false;
  std::uint64_t generation_ = 0;  // a stream ends when this moves on
  std::thread thread_;
  bool unplugged_ = false;
  bool unplug_done_ = false;  // an unplug happens once; the camera then comes back
  std::uint64_t taken_ = 0;   // frames the program dequeued, for the faults that count them
};

}  // namespace webcam
