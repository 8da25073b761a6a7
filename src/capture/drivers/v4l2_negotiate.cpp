#include "v4l2_negotiate.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "v4l2_handles.h"

namespace cap {
namespace {

struct Candidate {
  std::uint32_t fourcc;
  PixelFormat pixel;
};

// In order of preference: MJPEG keeps USB bandwidth low enough for 30 fps at
// sizes where YUYV would not.
constexpr Candidate kCandidates[] = {
    {V4L2_PIX_FMT_MJPEG, PixelFormat::MJPEG},
    {V4L2_PIX_FMT_JPEG, PixelFormat::MJPEG},
    {V4L2_PIX_FMT_YUYV, PixelFormat::YUYV},
};

std::optional<Candidate> Known(std::uint32_t fourcc) {
  for (const Candidate& c : kCandidates)
    if (c.fourcc == fourcc) return c;
  return std::nullopt;
}

std::string FourccText(std::uint32_t f) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char((f >> (8 * i)) & 0xFF);
  return s;
}

Result<std::vector<std::uint32_t>> OfferedFormats(DeviceIo& io, int fd, const std::string& dev) {
  std::vector<std::uint32_t> offered;
  for (std::uint32_t i = 0; i < 64; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    auto st = CAP_IOCTL(io, fd, VIDIOC_ENUM_FMT, &d);
    if (st.err == EINVAL) break;  // end of the list
    if (!st) return st.ToError(dev);
    offered.push_back(d.pixelformat);
  }
  return offered;
}

int Distance(Size a, Size b) { return std::abs(a.width - b.width) + std::abs(a.height - b.height); }

int Clamp(int v, std::uint32_t lo, std::uint32_t hi, std::uint32_t step) {
  const long clamped = std::clamp<long>(v, lo, hi);
  if (step <= 1) return int(clamped);
  return int(lo + (clamped - long(lo)) / long(step) * long(step));
}

// 640x480 where offered, else the closest size the device lists; when it
// lists none, ask for 640x480 and let S_FMT adjust.
Size ChooseSize(DeviceIo& io, int fd, std::uint32_t fourcc) {
  std::optional<Size> best;
  for (std::uint32_t i = 0; i < 256; ++i) {
    v4l2_frmsizeenum e{};
    e.index = i;
    e.pixel_format = fourcc;
    if (!CAP_IOCTL(io, fd, VIDIOC_ENUM_FRAMESIZES, &e)) break;
    if (e.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
      const auto& s = e.stepwise;
      return {Clamp(kPreferredSize.width, s.min_width, s.max_width, s.step_width),
              Clamp(kPreferredSize.height, s.min_height, s.max_height, s.step_height)};
    }
    const Size offered{int(e.discrete.width), int(e.discrete.height)};
    if (!best || Distance(offered, kPreferredSize) < Distance(*best, kPreferredSize))
      best = offered;
  }
  return best.value_or(kPreferredSize);
}

FrameRate NegotiateRate(DeviceIo& io, int fd) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = {1, kPreferredFps};
  // Many drivers have a fixed rate and refuse this; the read-back says what
  // they run at.
  (void)CAP_IOCTL(io, fd, VIDIOC_S_PARM, &parm);
  parm = v4l2_streamparm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (CAP_IOCTL(io, fd, VIDIOC_G_PARM, &parm)) {
    const v4l2_fract t = parm.parm.capture.timeperframe;
    if (t.numerator > 0 && t.denominator > 0) return {int(t.denominator), int(t.numerator)};
  }
  // A driver that cannot tell is taken at the nominal rate the recorder
  // would assume anyway.
  return {kPreferredFps, 1};
}

}  // namespace

Result<Negotiated> Negotiate(DeviceIo& io, int fd, const std::string& dev) {
  auto offered = OfferedFormats(io, fd, dev);
  if (!offered) return offered.error();
  std::optional<Candidate> pick;
  for (const Candidate& c : kCandidates) {
    if (std::find(offered->begin(), offered->end(), c.fourcc) != offered->end()) {
      pick = c;
      break;
    }
  }
  if (!pick) return Fail(dev + ": offers neither MJPEG nor YUYV");

  const Size want = ChooseSize(io, fd, pick->fourcc);
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = std::uint32_t(want.width);
  fmt.fmt.pix.height = std::uint32_t(want.height);
  fmt.fmt.pix.pixelformat = pick->fourcc;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  if (auto st = CAP_IOCTL(io, fd, VIDIOC_S_FMT, &fmt); !st) return st.ToError(dev);
  // What the driver actually runs with, which may differ from the request.
  v4l2_format got{};
  got.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (CAP_IOCTL(io, fd, VIDIOC_G_FMT, &got)) fmt = got;

  const auto known = Known(fmt.fmt.pix.pixelformat);
  if (!known) return Fail(dev + ": driver switched to unsupported format " + FourccText(fmt.fmt.pix.pixelformat));
  Negotiated n;
  n.format.pixel = known->pixel;
  n.format.size = {int(fmt.fmt.pix.width), int(fmt.fmt.pix.height)};
  if (n.format.size.width <= 0 || n.format.size.height <= 0 || n.format.size.width > 8192 ||
      n.format.size.height > 8192)
    return Fail(dev + ": driver reports an unusable frame size");
  if (known->pixel == PixelFormat::YUYV) {
    if (n.format.size.width % 2 != 0) return Fail(dev + ": YUYV with an odd width");
    n.bytes_per_line = std::max<std::size_t>(fmt.fmt.pix.bytesperline,
                                             std::size_t(n.format.size.width) * 2);
  }
  n.format.rate = NegotiateRate(io, fd);
  return n;
}

}  // namespace cap
