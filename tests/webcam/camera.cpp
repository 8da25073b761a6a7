#include "camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "libc_next.h"
#include "picture.h"

namespace webcam {
namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the clock uvcvideo stamps on
constexpr std::uint32_t kMaxBuffers = 32;   // VIDEO_MAX_FRAME
constexpr std::int64_t kJumpUs = 2'000'000;

const char* RequestName(unsigned long request) {
  switch (request) {
    case VIDIOC_QUERYCAP: return "VIDIOC_QUERYCAP";
    case VIDIOC_ENUM_FMT: return "VIDIOC_ENUM_FMT";
    case VIDIOC_G_FMT: return "VIDIOC_G_FMT";
    case VIDIOC_S_FMT: return "VIDIOC_S_FMT";
    case VIDIOC_TRY_FMT: return "VIDIOC_TRY_FMT";
    case VIDIOC_ENUM_FRAMESIZES: return "VIDIOC_ENUM_FRAMESIZES";
    case VIDIOC_ENUM_FRAMEINTERVALS: return "VIDIOC_ENUM_FRAMEINTERVALS";
    case VIDIOC_G_PARM: return "VIDIOC_G_PARM";
    case VIDIOC_S_PARM: return "VIDIOC_S_PARM";
    case VIDIOC_REQBUFS: return "VIDIOC_REQBUFS";
    case VIDIOC_QUERYBUF: return "VIDIOC_QUERYBUF";
    case VIDIOC_QBUF: return "VIDIOC_QBUF";
    case VIDIOC_DQBUF: return "VIDIOC_DQBUF";
    case VIDIOC_STREAMON: return "VIDIOC_STREAMON";
    case VIDIOC_STREAMOFF: return "VIDIOC_STREAMOFF";
    case VIDIOC_ENUMINPUT: return "VIDIOC_ENUMINPUT";
    case VIDIOC_G_INPUT: return "VIDIOC_G_INPUT";
    case VIDIOC_S_INPUT: return "VIDIOC_S_INPUT";
  }
  static thread_local char text[32];
  std::snprintf(text, sizeof text, "ioctl 0x%lx", request);
  return text;
}

std::string FourccText(std::uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char((f >> (8 * i)) & 0xFF);
  return s;
}

int Fail(int err) {
  errno = err;
  return -1;
}

void CopyText(std::uint8_t* field, std::size_t size, const char* text) {
  std::snprintf(reinterpret_cast<char*>(field), size, "%s", text);
}

std::int64_t Us(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// The one uvcvideo uses to pick the frame closest to the asked size.
std::uint64_t SizeDistance(std::uint32_t w, std::uint32_t h, const FrameSize& s) {
  const std::uint64_t common = std::uint64_t(std::min(w, s.width)) * std::min(h, s.height);
  return std::uint64_t(w) * h + std::uint64_t(s.width) * s.height - 2 * common;
}

std::uint32_t NearestInterval(const FrameSize& s, v4l2_fract want) {
  if (want.numerator == 0 || want.denominator == 0) return 0;
  const double seconds = double(want.numerator) / want.denominator;
  std::uint32_t best = 0;
  for (std::uint32_t i = 1; i < s.intervals.size(); ++i)
    if (std::abs(1 / s.intervals[i].fps() - seconds) < std::abs(1 / s.intervals[best].fps() - seconds))
      best = i;
  return best;
}

}  // namespace

Camera::Camera(Options options) : options_(std::move(options)), log_(options_.log) {}

Camera::~Camera() {
  Lock lock(mutex_);
  StreamOff(lock);
  FreeBuffers();
}

bool Camera::Owns(int fd) {
  if (open_handles_ == 0) return false;
  std::lock_guard lock(mutex_);
  return handles_.count(fd) != 0;
}

int Camera::Open(int flags) {
  std::lock_guard lock(mutex_);
  if (options_.deny) {
    log_.Line("fail open EACCES");
    return Fail(EACCES);
  }
  // Between an unplug and the last close the device node is gone.
  if (unplugged_) {
    log_.Line("fail open ENOENT");
    return Fail(ENOENT);
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  if (flags & O_NONBLOCK) fcntl(pair[0], F_SETFL, O_NONBLOCK);
  if (!(flags & O_CLOEXEC)) fcntl(pair[0], F_SETFD, 0);
  handles_[pair[0]] = Handle{pair[1], (flags & O_NONBLOCK) != 0};
  ++open_handles_;
  log_.Line("open " + std::to_string(pair[0]));
  return pair[0];
}

int Camera::Close(int fd) {
  Lock lock(mutex_);
  auto it = handles_.find(fd);
  if (it == handles_.end()) return Fail(EBADF);
  if (fd == owner_) {
    StreamOff(lock);
    FreeBuffers();
    owner_ = -1;
  }
  libc::Close(it->second.peer);
  handles_.erase(it);
  --open_handles_;
  if (handles_.empty()) unplugged_ = false;  // plugged back in
  log_.Line("close " + std::to_string(fd));
  return libc::Close(fd);
}

int Camera::Ioctl(int fd, unsigned long request, void* arg) {
  Lock lock(mutex_);
  if (!handles_.count(fd)) return Fail(EBADF);
  const int r = unplugged_ ? Fail(ENODEV) : Dispatch(lock, fd, request, arg);
  if (r != 0 && errno != EAGAIN && request != VIDIOC_ENUM_FMT && request != VIDIOC_ENUM_FRAMESIZES &&
      request != VIDIOC_ENUM_FRAMEINTERVALS && request != VIDIOC_ENUMINPUT) {
    const int err = errno;
    log_.Line(std::string("fail ") + RequestName(request) + " " + strerrorname_np(err));
    errno = err;
  }
  return r;
}

int Camera::Dispatch(Lock& lock, int fd, unsigned long request, void* arg) {
  const Model& model = *options_.model;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto& c = *static_cast<v4l2_capability*>(arg);
      c = v4l2_capability{};
      CopyText(c.driver, sizeof c.driver, "uvcvideo");
      CopyText(c.card, sizeof c.card, model.card);
      CopyText(c.bus_info, sizeof c.bus_info, "usb-0000:00:14.0-1");
      c.version = (6 << 16) | (1 << 8);
      c.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
      c.capabilities = c.device_caps | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto& d = *static_cast<v4l2_fmtdesc*>(arg);
      if (d.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d.index >= model.formats.size()) return Fail(EINVAL);
      const Format& f = model.formats[d.index];
      const std::uint32_t index = d.index;
      d = v4l2_fmtdesc{};
      d.index = index;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      d.flags = Compressed(f.fourcc) ? V4L2_FMT_FLAG_COMPRESSED : 0;
      CopyText(d.description, sizeof d.description, f.description);
      d.pixelformat = f.fourcc;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto& e = *static_cast<v4l2_frmsizeenum*>(arg);
      for (const Format& f : model.formats) {
        if (f.fourcc != e.pixel_format) continue;
        if (e.index >= f.sizes.size()) return Fail(EINVAL);
        e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        e.discrete = {f.sizes[e.index].width, f.sizes[e.index].height};
        return 0;
      }
      return Fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto& e = *static_cast<v4l2_frmivalenum*>(arg);
      for (const Format& f : model.formats) {
        if (f.fourcc != e.pixel_format) continue;
        for (const FrameSize& s : f.sizes) {
          if (s.width != e.width || s.height != e.height) continue;
          if (e.index >= s.intervals.size()) return Fail(EINVAL);
          e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
          e.discrete = {s.intervals[e.index].numerator, s.intervals[e.index].denominator};
          return 0;
        }
      }
      return Fail(EINVAL);
    }
    case VIDIOC_G_FMT: {
      auto& f = *static_cast<v4l2_format*>(arg);
      if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      DescribeFormat(mode_, f);
      return 0;
    }
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT:
      return SetFormat(fd, *static_cast<v4l2_format*>(arg), request == VIDIOC_S_FMT);
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto& p = *static_cast<v4l2_streamparm*>(arg);
      if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      const FrameSize& size = model.formats[mode_.format].sizes[mode_.size];
      if (request == VIDIOC_S_PARM) {
        if (!Privileged(fd)) return Fail(EBUSY);
        if (streaming_) return Fail(EBUSY);
        mode_.interval = NearestInterval(size, p.parm.capture.timeperframe);
      }
      p = v4l2_streamparm{};
      p.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      const Interval i = size.intervals[mode_.interval];
      p.parm.capture.timeperframe = {i.numerator, i.denominator};
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto& r = *static_cast<v4l2_requestbuffers*>(arg);
      if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r.memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
      if (RequestBuffers(fd, r.count) != 0) return -1;
      r.count = std::uint32_t(buffers_.size());
      r.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto& b = *static_cast<v4l2_buffer*>(arg);
      if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.index >= buffers_.size()) return Fail(EINVAL);
      Describe(b.index, b);
      return 0;
    }
    case VIDIOC_QBUF: return Queue(fd, *static_cast<v4l2_buffer*>(arg));
    case VIDIOC_DQBUF: return Dequeue(lock, fd, *static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON:
      if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      return StreamOn(fd);
    case VIDIOC_STREAMOFF:
      if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      if (owner_ != fd) return Fail(EBUSY);
      StreamOff(lock);
      return 0;
    case VIDIOC_ENUMINPUT: {
      auto& in = *static_cast<v4l2_input*>(arg);
      if (in.index != 0) return Fail(EINVAL);
      in = v4l2_input{};
      CopyText(in.name, sizeof in.name, "Camera 1");
      in.type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = 0; return 0;
    case VIDIOC_S_INPUT: return *static_cast<int*>(arg) == 0 ? 0 : Fail(EINVAL);
  }
  return Fail(ENOTTY);
}

// uvcvideo takes the camera for the first descriptor that sets a format or
// asks for buffers; any other then gets EBUSY. A process outside ours that
// holds the same path plays that other descriptor when `busy` is set.
bool Camera::Privileged(int fd) {
  if (owner_ == fd) return true;
  if (owner_ >= 0) return false;
  if (options_.busy && HeldElsewhere()) return false;
  owner_ = fd;
  return true;
}

bool Camera::HeldElsewhere() const {
  char wanted[PATH_MAX];
  if (!realpath(options_.path.c_str(), wanted)) return false;
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* p = readdir(proc)) {
    if (found) break;
    if (p->d_name[0] < '0' || p->d_name[0] > '9' || self == p->d_name) continue;
    const std::string dir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = opendir(dir.c_str());
    if (!fds) continue;
    while (dirent* f = readdir(fds)) {
      char target[PATH_MAX];
      const ssize_t n = readlink((dir + "/" + f->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = 0;
      if (std::strcmp(target, wanted) == 0) {
        found = true;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

void Camera::DescribeFormat(const Mode& m, v4l2_format& f) const {
  const Format& format = options_.model->formats[m.format];
  const FrameSize& size = format.sizes[m.size];
  f = v4l2_format{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = size.width;
  f.fmt.pix.height = size.height;
  f.fmt.pix.pixelformat = format.fourcc;
  f.fmt.pix.field = V4L2_FIELD_NONE;
  f.fmt.pix.bytesperline = Compressed(format.fourcc) ? 0 : size.width * 2;
  // What such cameras declare as their largest frame (dwMaxVideoFrameSize).
  f.fmt.pix.sizeimage = size.width * size.height * 2;
  f.fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
}

int Camera::SetFormat(int fd, v4l2_format& f, bool apply) {
  if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
  if (apply && !Privileged(fd)) return Fail(EBUSY);
  if (apply && !buffers_.empty()) return Fail(EBUSY);
  const Model& model = *options_.model;
  Mode m;
  // A format the camera does not have becomes its default one.
  for (std::size_t i = 0; i < model.formats.size(); ++i)
    if (model.formats[i].fourcc == f.fmt.pix.pixelformat) m.format = i;
  const auto& sizes = model.formats[m.format].sizes;
  for (std::size_t i = 1; i < sizes.size(); ++i)
    if (SizeDistance(f.fmt.pix.width, f.fmt.pix.height, sizes[i]) <
        SizeDistance(f.fmt.pix.width, f.fmt.pix.height, sizes[m.size]))
      m.size = i;
  // The rate in use carries over to the new frame, clamped to what it has.
  const Interval now = model.formats[mode_.format].sizes[mode_.size].intervals[mode_.interval];
  m.interval = NearestInterval(sizes[m.size], {now.numerator, now.denominator});
  DescribeFormat(m, f);
  if (apply) mode_ = m;
  return 0;
}

std::uint32_t Camera::FrameBytes() const {
  const FrameSize& s = options_.model->formats[mode_.format].sizes[mode_.size];
  return s.width * s.height * 2;
}

int Camera::RequestBuffers(int fd, std::uint32_t count) {
  if (!Privileged(fd)) return Fail(EBUSY);
  if (streaming_) return Fail(EBUSY);
  if (!mappings_.empty()) return Fail(EBUSY);  // vb2: "memory in use"
  FreeBuffers();
  if (count == 0) return 0;
  count = std::min(count, kMaxBuffers);
  const long page = sysconf(_SC_PAGESIZE);
  stride_ = (FrameBytes() + page - 1) / page * page;
  memfd_ = memfd_create("webcam-buffers", MFD_CLOEXEC);
  if (memfd_ < 0 || ftruncate(memfd_, off_t(stride_ * count)) != 0) return Fail(ENOMEM);
  void* p = libc::Mmap(nullptr, stride_ * count, PROT_READ | PROT_WRITE, MAP_SHARED, memfd_, 0);
  if (p == MAP_FAILED) return Fail(ENOMEM);
  base_ = static_cast<std::uint8_t*>(p);
  buffers_.assign(count, Buffer{});
  return 0;
}

void Camera::FreeBuffers() {
  if (base_) libc::Munmap(base_, stride_ * buffers_.size());
  if (memfd_ >= 0) libc::Close(memfd_);
  base_ = nullptr;
  memfd_ = -1;
  buffers_.clear();
  queued_.clear();
  done_.clear();
}

void Camera::Describe(std::uint32_t index, v4l2_buffer& b) const {
  const Buffer& buf = buffers_[index];
  b = v4l2_buffer{};
  b.index = index;
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  b.length = FrameBytes();
  b.m.offset = std::uint32_t(index * stride_);
  b.bytesused = buf.bytesused;
  b.sequence = buf.sequence;
  b.field = V4L2_FIELD_NONE;
  b.timestamp.tv_sec = buf.stamp_us / 1'000'000;
  b.timestamp.tv_usec = buf.stamp_us % 1'000'000;
  b.flags = buf.flags | (mappings_.empty() ? 0 : V4L2_BUF_FLAG_MAPPED);
  if (buf.state == BufferState::Queued || buf.state == BufferState::Filling) b.flags |= V4L2_BUF_FLAG_QUEUED;
  if (buf.state == BufferState::Done) b.flags |= V4L2_BUF_FLAG_DONE;
}

int Camera::Queue(int fd, v4l2_buffer& b) {
  if (owner_ != fd) return Fail(EBUSY);
  if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP || b.index >= buffers_.size())
    return Fail(EINVAL);
  Buffer& buf = buffers_[b.index];
  if (buf.state != BufferState::Dequeued) return Fail(EINVAL);
  buf.state = BufferState::Queued;
  queued_.push_back(b.index);
  Describe(b.index, b);
  return 0;
}

int Camera::Dequeue(Lock& lock, int fd, v4l2_buffer& b) {
  if (owner_ != fd) return Fail(EBUSY);
  if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  for (;;) {
    if (unplugged_) return Fail(ENODEV);
    if (!streaming_) return Fail(EINVAL);
    if (!done_.empty()) break;
    if (handles_[fd].nonblocking) return Fail(EAGAIN);
    lock.unlock();
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 100);
    lock.lock();
  }
  const std::uint32_t index = done_.front();
  done_.pop_front();
  char byte;
  (void)::recv(fd, &byte, 1, MSG_DONTWAIT);
  buffers_[index].state = BufferState::Dequeued;
  ++taken_;
  Describe(index, b);
  return 0;
}

double Camera::DeliveredFps() const {
  const double announced =
      options_.model->formats[mode_.format].sizes[mode_.size].intervals[mode_.interval].fps();
  double fps = options_.dim ? announced / 2 : announced;
  if (options_.rate > 0) fps = std::min(fps, options_.rate);
  return fps;
}

int Camera::StreamOn(int fd) {
  if (owner_ != fd) return Fail(EBUSY);
  if (buffers_.empty()) return Fail(EINVAL);
  if (streaming_) return 0;
  const Format& format = options_.model->formats[mode_.format];
  const FrameSize& size = format.sizes[mode_.size];
  const double fps = size.intervals[mode_.interval].fps();
  const double need = BytesPerSecond(format.fourcc, size.width, size.height, fps);
  const double bus = options_.bus > 0 ? options_.bus : options_.model->bus_bytes_per_second;
  char mode[160];
  std::snprintf(mode, sizeof mode, "%s %ux%u %.3g fps needs %.0f B/s of %.0f",
                FourccText(format.fourcc).c_str(), size.width, size.height, fps, need, bus);
  // No alternate setting of the interface carries the mode: uvcvideo's
  // uvc_init_video() gives up with ENOSPC.
  if (need > bus) {
    log_.Line(std::string("streamon refused ") + mode);
    return Fail(ENOSPC);
  }
  log_.Line(std::string("streamon ") + mode);
  streaming_ = true;
  thread_ = std::thread(&Camera::Stream, this, ++generation_);
  return 0;
}

void Camera::StreamOff(Lock& lock) {
  if (!streaming_) return;
  streaming_ = false;
  ++generation_;
  wake_.notify_all();
  std::thread t = std::move(thread_);
  lock.unlock();
  if (t.joinable()) t.join();
  lock.lock();
  queued_.clear();
  done_.clear();
  for (Buffer& b : buffers_) b.state = BufferState::Dequeued;
  // The wake-up bytes of buffers nobody took go with them.
  if (owner_ >= 0) {
    char scratch[64];
    while (::recv(owner_, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
  }
  log_.Line("streamoff");
}

void Camera::Unplug(Lock& lock) {
  unplugged_ = true;
  unplug_done_ = true;
  log_.Line("unplug");
  // The reader's poll() now says POLLHUP, as it does for a device that is gone.
  for (auto& [fd, h] : handles_) ::shutdown(h.peer, SHUT_RDWR);
}

void Camera::Stream(std::uint64_t generation) {
  Lock lock(mutex_);
  const Format& format = options_.model->formats[mode_.format];
  const FrameSize& size = format.sizes[mode_.size];
  const std::uint32_t capacity = FrameBytes();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / DeliveredFps()));
  const bool silent = format.fourcc == options_.silent || format.fourcc == V4L2_PIX_FMT_H264;
  lock.unlock();

  // Some cameras send JPEGs of another size than the one they agreed to.
  const bool other_size = format.fourcc == V4L2_PIX_FMT_MJPEG && options_.jpeg_width;
  Painter painter(format.fourcc, other_size ? options_.jpeg_width : size.width,
                  other_size ? options_.jpeg_height : size.height, PictureStyle{options_.no_dht});
  std::vector<std::vector<std::uint8_t>> cache(options_.cache);
  for (std::uint32_t i = 0; i < cache.size(); ++i) {
    cache[i].resize(capacity);
    cache[i].resize(painter.Paint(i + 1, cache[i].data(), capacity));
  }

  lock.lock();
  const auto start = Clock::now() + std::chrono::milliseconds(options_.delay_ms);
  auto stopped = [&] { return generation_ != generation; };
  for (std::uint32_t n = 1;; ++n) {
    const auto exposure = start + (n - 1) * period;
    // The frame is whole one period after its exposure began.
    if (wake_.wait_until(lock, exposure + period, stopped)) return;
    // Faults count the frames the program took, not the frames made: a slow
    // program (a sanitized build, a loaded machine) still meets them while
    // it records, not before.
    if (silent || (options_.stall && taken_ >= options_.stall)) {
      log_.Line(silent ? "silent" : "stall");
      wake_.wait(lock, stopped);
      return;
    }
    const std::string head = "frame " + std::to_string(n) + " " + std::to_string(Us(exposure));
    if (queued_.empty()) {
      // Nobody gave a buffer back: uvcvideo has nowhere to put the frame.
      log_.Line(head + " dropped");
      continue;
    }
    const std::uint32_t index = queued_.front();
    queued_.pop_front();
    buffers_[index].state = BufferState::Filling;
    std::uint8_t* dst = base_ + index * stride_;
    lock.unlock();

    std::size_t used;
    if (cache.empty()) {
      used = painter.Paint(n, dst, capacity);
    } else {
      const auto& c = cache[(n - 1) % cache.size()];
      std::memcpy(dst, c.data(), c.size());
      used = c.size();
    }
    std::uint32_t flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    std::int64_t stamp = Us(exposure);
    if (options_.jump_back && n >= options_.jump_back) stamp -= kJumpUs;
    if (options_.realtime) {
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      stamp += std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000 - Us(Clock::now());
      flags = V4L2_BUF_FLAG_TIMESTAMP_UNKNOWN;
    }
    std::string what = "queued " + std::to_string(index);
    if (options_.pad && format.fourcc == V4L2_PIX_FMT_MJPEG) {
      std::memset(dst + used, 0, capacity - used);
      used = capacity;
    }
    if (options_.short_every && n % options_.short_every == 0) {
      used /= 2;
      what += " short";
    }
    if (options_.error_every && n % options_.error_every == 0) {
      flags |= V4L2_BUF_FLAG_ERROR;
      what += " error";
    }
    if (options_.empty_every && n % options_.empty_every == 0) {
      used = 0;
      what += " empty";
    }

    lock.lock();
    if (stopped()) return;
    Buffer& buf = buffers_[index];
    buf.state = BufferState::Done;
    buf.bytesused = std::uint32_t(used);
    buf.flags = flags;
    // uvcvideo counts every frame the camera sent, kept or not, so a gap in
    // the sequence tells the reader what it missed.
    buf.sequence = n - 1;
    buf.stamp_us = stamp;
    done_.push_back(index);
    if (owner_ >= 0) (void)::send(handles_[owner_].peer, "", 1, MSG_DONTWAIT);
    log_.Line(head + " " + what);
    if (options_.unplug && taken_ >= options_.unplug && !unplug_done_) {
      Unplug(lock);
      wake_.wait(lock, stopped);
      return;
    }
  }
}

void* Camera::Mmap(int fd, std::size_t length, int prot, int flags, off_t offset) {
  std::lock_guard lock(mutex_);
  if (unplugged_) return Fail(ENODEV), MAP_FAILED;
  if (!(flags & MAP_SHARED) || stride_ == 0 || offset % stride_ != 0 ||
      std::size_t(offset) / stride_ >= buffers_.size() || length > stride_)
    return Fail(EINVAL), MAP_FAILED;
  void* p = libc::Mmap(nullptr, length, prot, flags, memfd_, offset);
  if (p != MAP_FAILED) mappings_.insert(p);
  return p;
}

void Camera::Unmapped(void* addr) {
  std::lock_guard lock(mutex_);
  mappings_.erase(addr);
}

}  // namespace webcam
