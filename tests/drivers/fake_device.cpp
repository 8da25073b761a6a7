#include "fake_device.h"

#include "capture/core/capture_clock.h"
#include "capture/core/pixel_format.h"
#include "capture/core/raw_layout.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace fake {

Step FrameStep(std::vector<std::uint8_t> data, std::uint32_t flags) {
  Step s;
  s.data = std::move(data);
  s.flags = flags;
  return s;
}

Step Ev(Event e) {
  Step s;
  s.event = e;
  return s;
}

void FakeDevice::Add(const std::string& path, Script script) {
  Device d;
  d.script = std::move(script);
  d.interval = d.script.native_interval;
  devices_[path] = std::move(d);
}

bool FakeDevice::Silent(const Device& d) {
  return d.streaming && d.script.silent_formats.count(d.current.pixelformat) > 0;
}

std::int64_t FakeDevice::NextDueUs(const Device& d) {
  if (!d.script.deliver_interval) return 0;
  const v4l2_fract i = *d.script.deliver_interval;
  return d.streaming_since_us + std::int64_t(d.sequence) * 1'000'000 * i.numerator / i.denominator;
}

int FakeDevice::Fail(int err) {
  errno = err;
  return -1;
}

std::size_t FakeDevice::queued(const std::string& path) const {
  const Device& d = devices_.at(path);
  return std::size_t(std::count_if(d.buffers.begin(), d.buffers.end(),
                                   [](const Buffer& b) { return b.queued; }));
}

std::size_t FakeDevice::buffers(const std::string& path) const {
  return devices_.at(path).buffers.size();
}

int FakeDevice::Open(const char* path, int flags) {
  auto it = devices_.find(path);
  if (it == devices_.end() || it->second.gone) return Fail(ENOENT);
  if (it->second.script.open_errno) return Fail(it->second.script.open_errno);
  const int fd = next_fd_++;
  fds_[fd] = path;
  log_.push_back("open");
  return fd;
}

int FakeDevice::Close(int fd) {
  auto it = fds_.find(fd);
  if (it == fds_.end()) return Fail(EBADF);
  Device& d = devices_.at(it->second);
  // Closing the last handle frees the buffers and stops the stream, as the
  // kernel does.
  fds_.erase(it);
  d.streaming = false;
  d.buffers.clear();
  d.queue.clear();
  log_.push_back("close");
  return 0;
}

int FakeDevice::Ioctl(int fd, unsigned long request, void* arg) {
  auto it = fds_.find(fd);
  if (it == fds_.end()) return Fail(EBADF);
  Device& d = devices_.at(it->second);
  if (d.gone) return Fail(ENODEV);
  if (d.script.eintr_once.count(request) && !d.interrupted.count(request)) {
    d.interrupted.insert(request);
    return Fail(EINTR);
  }
  if (d.script.fail_requests.count(request)) return Fail(EINVAL);
  return DoIoctl(d, request, arg);
}

int FakeDevice::DoIoctl(Device& d, unsigned long request, void* arg) {
  const Script& s = d.script;
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* c = static_cast<v4l2_capability*>(arg);
      std::memcpy(c->card, s.card.data(), std::min(s.card.size(), sizeof c->card));
      std::memcpy(c->bus_info, s.bus_info.data(), std::min(s.bus_info.size(), sizeof c->bus_info));
      c->capabilities = s.capabilities;
      c->device_caps = s.device_caps;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= s.formats.size()) return Fail(EINVAL);
      f->pixelformat = s.formats[f->index];
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* e = static_cast<v4l2_frmsizeenum*>(arg);
      if (s.sizes.empty() && !s.stepwise) return Fail(ENOTTY);
      if (std::find(s.formats.begin(), s.formats.end(), e->pixel_format) == s.formats.end())
        return Fail(EINVAL);
      if (s.stepwise) {
        if (e->index > 0) return Fail(EINVAL);
        e->type = V4L2_FRMSIZE_TYPE_STEPWISE;
        e->stepwise = *s.stepwise;
        return 0;
      }
      if (e->index >= s.sizes.size()) return Fail(EINVAL);
      e->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      e->discrete.width = std::uint32_t(s.sizes[e->index].width);
      e->discrete.height = std::uint32_t(s.sizes[e->index].height);
      return 0;
    }
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      if (!d.buffers.empty()) return Fail(EBUSY);
      d.requested = f->fmt.pix;
      if (s.refused_formats.count(f->fmt.pix.pixelformat)) return Fail(EINVAL);
      v4l2_pix_format p = f->fmt.pix;
      // Like real drivers, fall back to something offered rather than refuse.
      if (std::find(s.formats.begin(), s.formats.end(), p.pixelformat) == s.formats.end())
        p.pixelformat = s.formats.at(0);
      if (s.forced_size) {
        p.width = std::uint32_t(s.forced_size->width);
        p.height = std::uint32_t(s.forced_size->height);
      }
      p.field = V4L2_FIELD_NONE;
      const cap::PixelFormatInfo* info = cap::InfoForV4l2(p.pixelformat);
      const bool raw = info && info->libyuv != 0;
      const cap::Size size{int(p.width), int(p.height)};
      p.bytesperline = raw ? std::uint32_t(cap::LayoutOf(info->pixel, size, 0).planes[0].row) + s.pitch_padding : 0;
      std::size_t image = 0;
      if (raw) {
        const cap::RawLayout l = cap::LayoutOf(info->pixel, size, p.bytesperline);
        for (int i = 0; i < l.count; ++i) image += l.planes[i].pitch * l.planes[i].rows;
      }
      p.sizeimage = raw ? std::uint32_t(image)
                                                       : p.width * p.height * 2;
      d.current = p;
      f->fmt.pix = p;
      return 0;
    }
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      f->fmt.pix = d.current;
      return 0;
    }
    case VIDIOC_S_PARM: {
      if (s.refuse_s_parm) return Fail(EINVAL);
      auto* p = static_cast<v4l2_streamparm*>(arg);
      d.interval = p->parm.capture.timeperframe;
      return 0;
    }
    case VIDIOC_G_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe = d.interval;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->memory != V4L2_MEMORY_MMAP || d.streaming) return Fail(EINVAL);
      r->count = std::min(r->count, s.max_buffers);
      d.buffers.assign(r->count, Buffer{});
      for (Buffer& b : d.buffers) b.mem.assign(d.current.sizeimage, 0);
      d.queue.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= d.buffers.size()) return Fail(EINVAL);
      b->length = std::uint32_t(d.buffers[b->index].mem.size());
      b->m.offset = b->index * 4096u;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= d.buffers.size() || d.buffers[b->index].queued) return Fail(EINVAL);
      d.buffers[b->index].queued = true;
      d.queue.push_back(b->index);
      return 0;
    }
    case VIDIOC_DQBUF:
      return Dequeue(d, static_cast<v4l2_buffer*>(arg));
    case VIDIOC_STREAMON: {
      if (d.buffers.empty()) return Fail(EINVAL);
      if (s.streamon_errno) return Fail(s.streamon_errno);
      if (s.bus_bytes_per_second && d.interval.numerator > 0) {
        const bool mjpeg = d.current.pixelformat == V4L2_PIX_FMT_MJPEG;
        const double need = double(d.current.sizeimage) / (mjpeg ? 4 : 1) * d.interval.denominator /
                            d.interval.numerator;
        if (need > *s.bus_bytes_per_second) return Fail(ENOSPC);
      }
      d.streaming = true;
      d.streaming_since_us = cap::MonotonicUs();
      log_.push_back("STREAMON");
      return 0;
    }
    case VIDIOC_STREAMOFF:
      d.streaming = false;
      for (Buffer& b : d.buffers) b.queued = false;
      d.queue.clear();
      log_.push_back("STREAMOFF");
      return 0;
  }
  return Fail(ENOTTY);
}

int FakeDevice::Dequeue(Device& d, v4l2_buffer* b) {
  if (!d.streaming) return Fail(EINVAL);
  if (d.script.steps.empty() || d.queue.empty() || Silent(d)) return Fail(EAGAIN);
  const std::int64_t due_us = NextDueUs(d);
  if (d.script.steps.front().event == Event::Frame && due_us > cap::MonotonicUs()) return Fail(EAGAIN);
  Step step = d.script.steps.front();
  d.script.steps.pop_front();
  switch (step.event) {
    case Event::Eagain: return Fail(EAGAIN);
    case Event::Eintr: return Fail(EINTR);
    case Event::Eio: return Fail(EIO);
    case Event::Enodev:
      d.gone = true;
      return Fail(ENODEV);
    case Event::Frame: break;
    default: return Fail(EAGAIN);  // poll events that reached DQBUF
  }
  const std::uint32_t index = d.queue.front();
  d.queue.pop_front();
  Buffer& buf = d.buffers[index];
  buf.queued = false;
  std::fill(buf.mem.begin(), buf.mem.end(), 0xEE);
  std::copy_n(step.data.begin(), std::min(step.data.size(), buf.mem.size()), buf.mem.begin());
  b->index = index;
  b->bytesused = step.bytesused.value_or(std::uint32_t(step.data.size()));
  b->flags = step.flags |
             (d.script.monotonic_stamps ? V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC : V4L2_BUF_FLAG_TIMESTAMP_COPY);
  b->sequence = d.sequence++;
  std::int64_t stamp_us = due_us ? due_us : cap::MonotonicUs();
  if (!d.script.monotonic_stamps || d.script.stamps_behind) stamp_us -= 5'000'000;
  b->timestamp.tv_sec = stamp_us / 1'000'000;
  b->timestamp.tv_usec = stamp_us % 1'000'000;
  log_.push_back("DQBUF");
  return 0;
}

void* FakeDevice::Mmap(std::size_t length, int prot, int flags, int fd, off_t offset) {
  auto it = fds_.find(fd);
  if (it == fds_.end()) {
    errno = EBADF;
    return MAP_FAILED;
  }
  Device& d = devices_.at(it->second);
  const std::size_t index = std::size_t(offset) / 4096u;
  if (d.gone || index >= d.buffers.size() || length != d.buffers[index].mem.size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  void* p = d.buffers[index].mem.data();
  mapped_[p] = length;
  return p;
}

int FakeDevice::Munmap(void* addr, std::size_t length) {
  auto it = mapped_.find(addr);
  if (it == mapped_.end() || it->second != length) return Fail(EINVAL);
  mapped_.erase(it);
  log_.push_back("munmap");
  return 0;
}

int FakeDevice::Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  if (count != 1) return Fail(EINVAL);
  auto it = fds_.find(fds[0].fd);
  if (it == fds_.end()) {
    fds[0].revents = POLLNVAL;
    return 1;
  }
  Device& d = devices_.at(it->second);
  fds[0].revents = 0;
  if (d.gone) {
    fds[0].revents = POLLERR;
    return 1;
  }
  // An idle device answers at once: the test runs on the script's clock, not
  // the wall clock.
  if (d.script.steps.empty() || Silent(d)) return 0;
  if (d.script.steps.front().event == Event::Frame) {
    const std::int64_t wait_us = NextDueUs(d) - cap::MonotonicUs();
    if (wait_us > 0) {
      if (timeout_ms >= 0 && wait_us > std::int64_t(timeout_ms) * 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
    }
  }
  switch (d.script.steps.front().event) {
    case Event::PollEintr:
      d.script.steps.pop_front();
      return Fail(EINTR);
    case Event::PollTimeout:
      d.script.steps.pop_front();
      return 0;
    case Event::PollErr:
      d.script.steps.pop_front();
      fds[0].revents = POLLERR;
      return 1;
    default:
      fds[0].revents = POLLIN;
      return 1;
  }
}

}  // namespace fake
