// A scripted V4L2 device behind the driver's system-call boundary: it offers
// the formats and sizes a test sets up, then plays a list of events to
// DQBUF/poll (frames, EAGAIN, EINTR, errors, the device vanishing). It
// records the calls that matter for teardown order and leaks.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/drivers/device_io.h"
#include "capture/core/frame.h"

namespace fake {

enum class Event {
  Frame,        // the next queued buffer is filled as described
  Eagain,       // poll says readable, DQBUF says EAGAIN
  Eintr,        // DQBUF is interrupted once
  PollEintr,    // poll is interrupted once
  PollTimeout,  // poll times out
  PollErr,      // poll reports POLLERR
  Enodev,       // the device is unplugged: every later call fails
  Eio,          // DQBUF fails with EIO
};

struct Step {
  Event event = Event::Frame;
  std::vector<std::uint8_t> data;       // copied into the buffer
  std::optional<std::uint32_t> bytesused;  // default data.size()
  std::uint32_t flags = 0;              // e.g. V4L2_BUF_FLAG_ERROR
};

Step FrameStep(std::vector<std::uint8_t> data, std::uint32_t flags = 0);
Step Ev(Event e);

struct Script {
  std::string card = "Fake Cam";
  std::string bus_info;                        // nodes of one device share it
  std::uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
  std::uint32_t device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  int open_errno = 0;                          // e.g. EBUSY
  std::vector<std::uint32_t> formats = {V4L2_PIX_FMT_YUYV};
  std::vector<cap::Size> sizes = {{640, 480}};  // discrete; empty = ENUM_FRAMESIZES unsupported
  std::optional<v4l2_frmsize_stepwise> stepwise;  // listed in place of `sizes`
  std::optional<cap::Size> forced_size;        // S_FMT picks this whatever is asked
  std::uint32_t pitch_padding = 0;             // extra bytes per YUYV row
  bool refuse_s_parm = false;
  v4l2_fract native_interval{1, 30};           // what G_PARM says before any S_PARM
  std::uint32_t max_buffers = 8;
  std::set<unsigned long> fail_requests;       // these ioctls fail with EINVAL
  std::set<std::uint32_t> refused_formats;     // listed, but S_FMT refuses them (EINVAL)
  std::set<std::uint32_t> silent_formats;      // set and streamed, but no frame ever comes
  std::set<unsigned long> eintr_once;          // these are interrupted once first
  std::deque<Step> steps;
  // Frames come at this interval from STREAMON on, stamped when due, with
  // consecutive sequence numbers: a camera slower than the interval it
  // reports. Unset: each frame comes as soon as asked for, stamped then.
  std::optional<v4l2_fract> deliver_interval;
  // False: buffers say their stamps are copied from elsewhere, and the
  // stamps lie seconds in the past.
  bool monotonic_stamps = true;
  // True: buffers say monotonic, yet their stamps lie seconds in the past
  // (a driver on another clock, or one that jumped).
  bool stamps_behind = false;
  // What the bus carries: STREAMON fails with ENOSPC, as uvcvideo's does,
  // for a mode that needs more (a raw frame's size times the rate; MJPEG a
  // quarter of that).
  std::optional<double> bus_bytes_per_second;
  int streamon_errno = 0;  // STREAMON fails with this (EIO, EPROTO ...)
};

class FakeDevice final : public cap::DeviceIo {
 public:
  void Add(const std::string& path, Script script);
  Script& script(const std::string& path) { return devices_.at(path).script; }

  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  void* Mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override;
  int Munmap(void* addr, std::size_t length) override;
  int Poll(pollfd* fds, nfds_t count, int timeout_ms) override;

  // "open", "close", "STREAMON", "STREAMOFF", "munmap", "DQBUF", ...
  const std::vector<std::string>& log() const { return log_; }
  std::size_t open_fds() const { return fds_.size(); }
  std::size_t mapped() const { return mapped_.size(); }
  std::size_t queued(const std::string& path) const;
  std::size_t buffers(const std::string& path) const;
  // The request S_FMT was last given, and the S_PARM interval asked for.
  v4l2_pix_format requested_format(const std::string& path) const {
    return devices_.at(path).requested;
  }

 private:
  struct Buffer {
    std::vector<std::uint8_t> mem;
    bool queued = false;
  };
  struct Device {
    Script script;
    v4l2_pix_format current{};
    v4l2_pix_format requested{};
    v4l2_fract interval{};
    std::vector<Buffer> buffers;
    std::deque<std::uint32_t> queue;
    bool streaming = false;
    bool gone = false;
    std::uint32_t sequence = 0;
    std::int64_t streaming_since_us = 0;
    std::set<unsigned long> interrupted;
  };
  int Fail(int err);
  static bool Silent(const Device& d);
  // When the next frame is due on the monotonic clock; 0 when at once.
  static std::int64_t NextDueUs(const Device& d);
  int DoIoctl(Device& d, unsigned long request, void* arg);
  int Dequeue(Device& d, v4l2_buffer* b);

  std::map<std::string, Device> devices_;
  std::map<int, std::string> fds_;
  std::map<void*, std::size_t> mapped_;
  std::vector<std::string> log_;
  int next_fd_ = 100;
};

}  // namespace fake
