#include "capture/drivers/v4l2_negotiate.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "capture/core/pixel_format.h"
#include "capture/core/raw_layout.h"
#include "capture/drivers/v4l2_handles.h"

namespace cap {
namespace {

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

// The sizes a device lists for one format: discrete ones in its order, up
// to a stepwise (or continuous) range, which a device lists alone.
struct ListedSizes {
  std::vector<Size> discrete;
  std::optional<v4l2_frmsize_stepwise> range;
};

ListedSizes SizesOf(DeviceIo& io, int fd, std::uint32_t fourcc) {
  ListedSizes sizes;
  for (std::uint32_t i = 0; i < 256; ++i) {
    v4l2_frmsizeenum e{};
    e.index = i;
    e.pixel_format = fourcc;
    if (!CAP_IOCTL(io, fd, VIDIOC_ENUM_FRAMESIZES, &e)) break;
    if (e.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.range = e.stepwise;
      break;
    }
    sizes.discrete.push_back({int(e.discrete.width), int(e.discrete.height)});
  }
  return sizes;
}

// `want` where offered, else the closest size the device lists; when it
// lists none, ask for `want` and let S_FMT adjust.
Size ChooseSize(DeviceIo& io, int fd, std::uint32_t fourcc, Size want) {
  const ListedSizes listed = SizesOf(io, fd, fourcc);
  if (const auto& s = listed.range)
    return {Clamp(want.width, s->min_width, s->max_width, s->step_width),
            Clamp(want.height, s->min_height, s->max_height, s->step_height)};
  std::optional<Size> best;
  for (Size offered : listed.discrete)
    if (!best || Distance(offered, want) < Distance(*best, want)) best = offered;
  return best.value_or(want);
}

FrameRate NegotiateRate(DeviceIo& io, int fd, FrameRate want) {
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = {std::uint32_t(want.denominator), std::uint32_t(want.numerator)};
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
  return want;
}


// What a USB 2.0 camera can move in isochronous transfers (3 x 1024 bytes
// per 125 us microframe), the bus most webcams sit on.
constexpr double kUsb2BytesPerSecond = 3 * 1024 * 8000.0;

// A format as one of the fourccs V4L2 sends it under.
struct Candidate {
  const PixelFormatInfo* info;
  std::uint32_t fourcc;
};

// The formats to try, in order: those the device offers that we understand,
// the one the user asked for first. Raw formats whose frames at `size` and
// `fps` would not fit the bus go after those that do, lightest first, so a
// camera without MJPEG runs at its rate in 4:2:0 rather than stutter in
// 4:2:2.
std::vector<Candidate> Candidates(const std::vector<std::uint32_t>& offered,
                                  std::optional<PixelFormat> wanted, Size size, int fps) {
  std::vector<Candidate> out;
  for (int pass = 0; pass < 2; ++pass)
    for (const PixelFormatInfo& f : PixelFormats()) {
      const bool first = wanted && f.pixel == *wanted;
      if ((pass == 0) != first) continue;
      for (std::uint32_t fourcc : f.v4l2)
        if (fourcc != 0 && std::find(offered.begin(), offered.end(), fourcc) != offered.end())
          out.push_back({&f, fourcc});
    }
  auto rate = [&](const Candidate& c) { return double(PackedFrameBytes(c.info->pixel, size)) * fps; };
  auto too_much = [&](const Candidate& c) { return rate(c) > kUsb2BytesPerSecond; };
  const auto begin = out.begin() + (wanted && !out.empty() && out.front().info->pixel == *wanted ? 1 : 0);
  const auto heavy = std::stable_partition(begin, out.end(), [&](const Candidate& c) { return !too_much(c); });
  std::stable_sort(heavy, out.end(), [&](const Candidate& a, const Candidate& b) { return rate(a) < rate(b); });
  return out;
}

// Sets one format; what the driver actually runs with may differ from it.
Result<Negotiated> TrySetFormat(DeviceIo& io, int fd, const std::string& dev, Candidate pick,
                                Size want) {
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = std::uint32_t(want.width);
  fmt.fmt.pix.height = std::uint32_t(want.height);
  fmt.fmt.pix.pixelformat = pick.fourcc;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  if (auto st = CAP_IOCTL(io, fd, VIDIOC_S_FMT, &fmt); !st) return st.ToError(dev);
  v4l2_format got{};
  got.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (CAP_IOCTL(io, fd, VIDIOC_G_FMT, &got)) fmt = got;

  const PixelFormatInfo* known = InfoForV4l2(fmt.fmt.pix.pixelformat);
  if (!known)
    return Fail(dev + ": driver switched to unsupported format " + FourccText(fmt.fmt.pix.pixelformat));
  Negotiated n;
  n.format.pixel = known->pixel;
  n.fourcc = fmt.fmt.pix.pixelformat;
  n.format.size = {int(fmt.fmt.pix.width), int(fmt.fmt.pix.height)};
  if (n.format.size.width <= 0 || n.format.size.height <= 0 ||
      n.format.size.width > kMaxFrameSide || n.format.size.height > kMaxFrameSide)
    return Fail(dev + ": driver reports an unusable frame size");
  if (known->raw()) {
    if (!known->FitsWidth(n.format.size.width))
      return Fail(dev + ": " + known->name + " with an odd width");
    n.bytes_per_line = fmt.fmt.pix.bytesperline;
  }
  return n;
}

}  // namespace

Result<Negotiated> Negotiate(DeviceIo& io, int fd, const std::string& dev,
                             const CameraRequest& request, std::span<const PixelFormat> skip) {
  auto offered = OfferedFormats(io, fd, dev);
  if (!offered) return offered.error();
  auto candidates = Candidates(*offered, request.pixel, request.size.value_or(kPreferredSize),
                               request.fps.value_or(kPreferredFps));
  std::erase_if(candidates, [&](const Candidate& c) {
    return std::find(skip.begin(), skip.end(), c.info->pixel) != skip.end();
  });
  if (candidates.empty() && !skip.empty()) return Fail(dev + ": no other format to try");
  if (candidates.empty()) return Fail(dev + ": offers no format we can show", Cause::NoFormat);
  // A device may list a format and still refuse it (some do while another
  // program holds the camera, others for formats they only pretend to
  // have): the next one is tried before the connect is given up.
  std::optional<Error> refused;
  for (const Candidate& pick : candidates) {
    const Size want = ChooseSize(io, fd, pick.fourcc, request.size.value_or(kPreferredSize));
    auto n = TrySetFormat(io, fd, dev, pick, want);
    if (!n) {
      if (!refused) refused = n.error();
      continue;
    }
    n->format.rate = NegotiateRate(io, fd, FrameRate{request.fps.value_or(kPreferredFps), 1});
    return n;
  }
  return *refused;
}

namespace {

// Rates the device lists for one format and size, fastest first; the usual
// steps below `below` when it lists none.
std::vector<FrameRate> ListedRates(DeviceIo& io, int fd, std::uint32_t fourcc, Size size,
                                   FrameRate below) {
  std::vector<FrameRate> rates;
  for (std::uint32_t i = 0; i < 64; ++i) {
    v4l2_frmivalenum e{};
    e.index = i;
    e.pixel_format = fourcc;
    e.width = std::uint32_t(size.width);
    e.height = std::uint32_t(size.height);
    if (!CAP_IOCTL(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &e)) break;
    if (e.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    if (e.discrete.numerator == 0 || e.discrete.denominator == 0) continue;
    rates.push_back({int(e.discrete.denominator), int(e.discrete.numerator)});
  }
  if (rates.empty())
    for (int fps : {25, 20, 15, 10, 5}) rates.push_back({fps, 1});
  std::erase_if(rates, [&](FrameRate r) { return r.fps() >= below.fps() - 0.01; });
  std::sort(rates.begin(), rates.end(), [](FrameRate a, FrameRate b) { return a.fps() > b.fps(); });
  return rates;
}

long Area(Size s) { return long(s.width) * s.height; }

}  // namespace

std::vector<Mode> LighterModes(DeviceIo& io, int fd, const Negotiated& current,
                               std::span<const PixelFormat> skip, std::size_t limit) {
  std::vector<Mode> modes;
  auto add = [&](Mode m) {
    if (modes.size() >= limit) return;
    for (const Mode& had : modes)
      if (had.fourcc == m.fourcc && had.size == m.size && had.rate == m.rate) return;
    modes.push_back(m);
  };
  const Size size = current.format.size;
  const FrameRate rate = current.format.rate;
  std::uint32_t fourcc = current.fourcc;
  const PixelFormatInfo& mjpeg = InfoFor(PixelFormat::MJPEG);
  const bool skip_mjpeg = std::find(skip.begin(), skip.end(), PixelFormat::MJPEG) != skip.end();
  if (InfoFor(current.format.pixel).raw() && !skip_mjpeg) {
    auto offered = OfferedFormats(io, fd, "");
    for (std::uint32_t f : mjpeg.v4l2)
      if (f != 0 && offered && std::find(offered->begin(), offered->end(), f) != offered->end()) {
        fourcc = f;
        add({f, ChooseSize(io, fd, f, size), rate});
        break;
      }
  }
  std::vector<Size> smaller;
  for (Size s : SizesOf(io, fd, fourcc).discrete)
    if (Area(s) < Area(size)) smaller.push_back(s);
  std::stable_sort(smaller.begin(), smaller.end(), [](Size a, Size b) { return Area(a) > Area(b); });
  for (Size s : smaller) add({fourcc, s, rate});
  std::vector<Size> all{size};
  all.insert(all.end(), smaller.begin(), smaller.end());
  for (FrameRate r : ListedRates(io, fd, fourcc, size, rate))
    for (Size s : all) add({fourcc, s, r});
  return modes;
}

Result<Negotiated> SetMode(DeviceIo& io, int fd, const std::string& dev, const Mode& mode) {
  const PixelFormatInfo* info = InfoForV4l2(mode.fourcc);
  if (!info) return Fail(dev + ": unsupported format " + FourccText(mode.fourcc));
  auto n = TrySetFormat(io, fd, dev, Candidate{info, mode.fourcc}, mode.size);
  if (!n) return n;
  n->format.rate = NegotiateRate(io, fd, mode.rate);
  return n;
}

}  // namespace cap
