#include "capture/drivers/v4l2_camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "capture/drivers/buffer_check.h"
#include "capture/drivers/device_errors.h"
#include "capture/core/capture_clock.h"
#include "capture/core/pixel_format.h"
#include "capture/core/tj_handle.h"
#include "capture/drivers/v4l2_handles.h"
#include "capture/drivers/v4l2_negotiate.h"

namespace cap {
namespace {

using Clock = std::chrono::steady_clock;

// One of our mapped capture buffers, as every buffer call names it.
v4l2_buffer BufferCall(std::uint32_t index = 0) {
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  buf.index = index;
  return buf;
}

class V4l2Camera final : public Camera {
 public:
  V4l2Camera(DeviceIo& io, std::string path, CameraRequest request)
      : io_(io), path_(std::move(path)), name_(path_), request_(request), tj_(MakeTjDecompressor()) {}

  Result<void> Start() {
    fd_ = UniqueFd(io_.Open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), &io_);
    if (!fd_)
      return Busy(Fail(path_ + ": cannot open: " + std::strerror(errno),
                       CauseOfDeviceErrno(DeviceCall::Open, errno)));
    auto card = ReadCaptureCard(io_, fd_.get(), path_);
    if (!card) return card.error();
    name_ = V4l2DisplayName({path_, card.value()});
    auto n = Negotiate(io_, fd_.get(), path_, request_);
    if (!n) return Busy(n.error());
    if (!tj_) return Fail(path_ + ": JPEG decoder could not be created");
    return Stream(*n);
  }

  Error Failure() const override {
    return failure_.value_or(Fail(path_ + ": the device went away", Cause::CameraLost));
  }

  std::string Name() const override { return name_; }
  StreamFormat Format() const override { return format_; }
  CameraCounters Counters() const override { return counters_; }
  bool Lighter() const override { return lighter_; }

  // Frames the device filled while nobody took them are given back unread:
  // they were captured before whatever asks for a frame now.
  void DropQueued() override {
    if (lost_ || !fd_) return;
    // Whatever asks now starts afresh, as the device's clock stands now.
    clock_ = ClockMapper(kClockJumpUs);
    for (;;) {
      v4l2_buffer buf = BufferCall();
      if (!CAP_IOCTL(io_, fd_.get(), VIDIOC_DQBUF, &buf)) return;  // none left, or lost: Next tells
      if (buf.index >= buffers_.size()) {
        MarkLost("driver returned buffer " + std::to_string(buf.index) + " it never had");
        return;
      }
      // The format does send frames: a camera left started is not silent.
      if (buf.bytesused > 0 && !(buf.flags & V4L2_BUF_FLAG_ERROR)) had_frame_ = true;
      if (auto st = CAP_IOCTL(io_, fd_.get(), VIDIOC_QBUF, &buf); !st) {
        MarkLost(st.ToError(path_).message);
        return;
      }
    }
  }

  NextStatus Next(RawFrame& out, std::chrono::milliseconds timeout) override {
    if (lost_) return NextStatus::Lost;
    // Some devices list formats they never send: one that has been waited
    // on for the limit without a frame gives way to the next. Only time
    // spent waiting counts: a camera left started while nobody asked for
    // frames has not been silent.
    const auto began = Clock::now();
    auto deadline = began + timeout;
    if (!had_frame_) {
      const auto left = request_.first_frame_limit - waited_;
      if (left <= Clock::duration::zero()) return TryNextFormat();
      deadline = std::min(deadline, began + left);
    }
    const NextStatus status = Take(out, deadline);
    if (status == NextStatus::Timeout && !had_frame_) {
      waited_ += Clock::now() - began;
      if (waited_ >= request_.first_frame_limit) return TryNextFormat();
    }
    return status;
  }

 private:
  NextStatus Take(RawFrame& out, Clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{};
      p.fd = fd_.get();
      p.events = POLLIN;
      const int r = io_.Poll(&p, 1, int(std::clamp<std::int64_t>(left.count(), 0, 1'000'000)));
      if (r < 0) {
        if (errno == EINTR) continue;
        return MarkLost(std::string("poll failed: ") + std::strerror(errno));
      }
      if (r == 0) return NextStatus::Timeout;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return MarkLost("device reported an error");

      v4l2_buffer buf = BufferCall();
      if (auto st = CAP_IOCTL(io_, fd_.get(), VIDIOC_DQBUF, &buf); !st) {
        if (st.err != EAGAIN) return MarkLost(st.ToError(path_).message);
        if (Clock::now() >= deadline) return NextStatus::Timeout;
        continue;
      }
      if (buf.index >= buffers_.size())
        return MarkLost("driver returned buffer " + std::to_string(buf.index) + " it never had");

      const MmapBuffer& mem = buffers_[buf.index];
      const std::size_t used = std::min<std::size_t>(buf.bytesused, mem.length());
      const BufferCheck c = CheckBuffer(format_.pixel, format_.size, bytes_per_line_, mem.data(),
                                        used, (buf.flags & V4L2_BUF_FLAG_ERROR) != 0, tj_.get());
      if (c.verdict == BufferVerdict::Good) Copy(mem.data(), c, buf, out);
      Count(c.verdict, counters_);

      if (auto st = CAP_IOCTL(io_, fd_.get(), VIDIOC_QBUF, &buf); !st) {
        const NextStatus lost = MarkLost(st.ToError(path_).message);
        if (c.verdict != BufferVerdict::Good) return lost;
        // This frame is whole; the caller learns of the loss on the next call.
        had_frame_ = true;
        return NextStatus::Ok;
      }
      if (c.verdict == BufferVerdict::Good) {
        had_frame_ = true;
        return NextStatus::Ok;
      }
      if (Clock::now() >= deadline) return NextStatus::Timeout;
    }
  }

  // The stream is stopped and the buffers given back, then the next format
  // the device takes is started; Lost, with the reason kept, when none is
  // left.
  NextStatus TryNextFormat() {
    silent_.push_back(format_.pixel);
    std::string tried;
    for (PixelFormat p : silent_) tried += std::string(tried.empty() ? "" : ", ") + InfoFor(p).name;
    StopStream();  // a device takes no new format while it holds buffers
    if (auto n = Negotiate(io_, fd_.get(), path_, request_, silent_); n && Stream(*n)) {
      std::fprintf(stderr, "%s: no frame in %s; trying %s\n", name_.c_str(), tried.c_str(),
                   InfoFor(format_.pixel).name);
      return NextStatus::Timeout;
    }
    failure_ = Fail(path_ + ": no frame came in " + tried, Cause::NoFrames);
    return MarkLost(failure_->message);
  }

  // Gives back whatever stream and buffers there are.
  void StopStream() {
    streaming_.Reset();
    buffers_.clear();
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    (void)CAP_IOCTL(io_, fd_.get(), VIDIOC_REQBUFS, &none);
  }

  Result<void> StartStream(const Negotiated& n) {
    format_ = n.format;
    bytes_per_line_ = n.bytes_per_line;
    if (auto r = MapBuffers(); !r) return r;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (auto st = CAP_IOCTL(io_, fd_.get(), VIDIOC_STREAMON, &type); !st) return st.ToError(path_);
    streaming_ = StreamGuard(&io_, fd_.get());
    clock_ = ClockMapper(kClockJumpUs);
    had_frame_ = false;
    waited_ = Clock::duration::zero();
    return {};
  }

  // Streams `n`; when the bus cannot carry it, the lighter modes in their
  // order until one streams. A camera the bus has room for keeps its mode.
  Result<void> Stream(const Negotiated& n) {
    StopStream();
    auto started = StartStream(n);
    if (started || started.error().cause != Cause::NoBandwidth) return Busy(started);
    for (const Mode& m : LighterModes(io_, fd_.get(), n, silent_)) {
      StopStream();
      auto lighter = SetMode(io_, fd_.get(), path_, m);
      if (!lighter) continue;
      auto r = StartStream(*lighter);
      if (r) {
        lighter_ = true;
        std::fprintf(stderr, "%s: the bus cannot carry %dx%d %s at %.3g fps; running %dx%d %s at %.3g fps\n",
                     name_.c_str(), n.format.size.width, n.format.size.height,
                     InfoFor(n.format.pixel).name, n.format.rate.fps(), format_.size.width,
                     format_.size.height, InfoFor(format_.pixel).name, format_.rate.fps());
        return r;
      }
      if (r.error().cause != Cause::NoBandwidth) return Busy(r);
    }
    StopStream();
    return started;
  }

  // A camera another program is using is named after that program, when it
  // can be seen.
  Result<void> Busy(Result<void> r) const {
    if (r || r.error().cause != Cause::CameraBusy) return r;
    Error e = r.error();
    e.holder = DeviceHolder(path_);
    if (!e.holder.empty()) e.message += " (in use by " + e.holder + ")";
    return e;
  }

  Result<void> MapBuffers() {
    v4l2_requestbuffers req{};
    req.count = kV4l2BufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (auto st = CAP_IOCTL(io_, fd_.get(), VIDIOC_REQBUFS, &req); !st) return st.ToError(path_);
    if (req.count == 0) return Fail(path_ + ": driver granted no capture buffers");
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf = BufferCall(i);
      if (auto st = CAP_IOCTL(io_, fd_.get(), VIDIOC_QUERYBUF, &buf); !st) return st.ToError(path_);
      void* p = io_.Mmap(buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), buf.m.offset);
      if (p == MAP_FAILED) return Fail(path_ + ": mmap failed: " + std::strerror(errno));
      buffers_.emplace_back(&io_, p, buf.length);
    }
    for (std::uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf = BufferCall(i);
      if (auto st = CAP_IOCTL(io_, fd_.get(), VIDIOC_QBUF, &buf); !st) return st.ToError(path_);
    }
    return {};
  }

  void Copy(const std::uint8_t* src, const BufferCheck& c, const v4l2_buffer& buf, RawFrame& out) {
    // A JPEG is as large as it says, whatever was negotiated; the stream's
    // format follows it, so that what the camera is said to send is what it
    // sends.
    if (!(c.size == format_.size)) {
      // Said once: a camera that keeps changing its mind must not flood.
      if (!told_other_size_)
        std::fprintf(stderr, "%s: sends %dx%d pictures although %dx%d was agreed\n", name_.c_str(),
                     c.size.width, c.size.height, format_.size.width, format_.size.height);
      told_other_size_ = true;
      format_.size = c.size;
    }
    out.pixel = format_.pixel;
    out.size = c.size;
    out.sequence = buf.sequence;
    out.checked = ChecksHeader(format_.pixel);  // CheckBuffer read its header
    // The driver's own stamp when it says it is on our clock (UVC stamps the
    // start of the frame's transfer), held to the arrivals in case it is not
    // or it jumps; else the time it reached us.
    const std::int64_t arrival_us = MonotonicUs();
    if ((buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC)
      out.timestamp_us =
          clock_.Map(std::int64_t(buf.timestamp.tv_sec) * 1'000'000 + buf.timestamp.tv_usec, arrival_us);
    else
      out.timestamp_us = arrival_us;
    CopyPicture(format_.pixel, c.size, bytes_per_line_, src, c.length, out.data);
  }

  // One line, once; then the device is let go so it can come back.
  NextStatus MarkLost(const std::string& why) {
    if (!lost_) {
      lost_ = true;
      std::fprintf(stderr, "%s: camera lost: %s\n", name_.c_str(), why.c_str());
      streaming_.Reset();
      buffers_.clear();
      fd_.reset();
    }
    return NextStatus::Lost;
  }

  DeviceIo& io_;
  std::string path_;
  std::string name_;
  CameraRequest request_;
  TjHandle tj_;
  StreamFormat format_;
  std::size_t bytes_per_line_ = 0;
  CameraCounters counters_;
  ClockMapper clock_{kClockJumpUs};
  bool lost_ = false;
  Clock::duration waited_{};  // spent waiting for this format's first frame
  bool had_frame_ = false;
  bool lighter_ = false;      // running a lighter mode than negotiated, for the bus
  bool told_other_size_ = false;  // stderr knows the camera sends another size
  std::vector<PixelFormat> silent_;  // formats that streamed without a frame
  std::optional<Error> failure_;
  // Destroyed bottom-up: stop streaming, unmap, close.
  UniqueFd fd_;
  std::vector<MmapBuffer> buffers_;
  StreamGuard streaming_;
};

}  // namespace

Result<std::unique_ptr<Camera>> ConnectV4l2(DeviceIo& io, const std::string& path,
                                            const CameraRequest& request) {
  auto cam = std::make_unique<V4l2Camera>(io, path, request);
  if (auto r = cam->Start(); !r) return r.error();
  return std::unique_ptr<Camera>(std::move(cam));
}

}  // namespace cap
