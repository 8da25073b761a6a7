#include <fcntl.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "capture/drivers/v4l2_devices.h"
#include "capture/drivers/device_errors.h"
#include "capture/drivers/v4l2_handles.h"
#include "capture/drivers/v4l2_ranking.h"

namespace cap {
namespace {

// The N of "videoN", or -1 for any other name.
long VideoNumber(const std::string& name) {
  constexpr std::string_view prefix = "video";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  long n = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 1'000'000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string Text(const unsigned char* field, std::size_t size) {
  const char* s = reinterpret_cast<const char*>(field);
  return std::string(s, strnlen(s, size));
}

// What ranking needs of one node; nullopt for anything that is not V4L2.
std::optional<V4l2Node> Probe(DeviceIo& io, const std::string& path, long number) {
  UniqueFd fd(io.Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), &io);
  if (!fd) return std::nullopt;
  v4l2_capability cap{};
  if (!CAP_IOCTL(io, fd.get(), VIDIOC_QUERYCAP, &cap)) return std::nullopt;
  V4l2Node node;
  node.path = path;
  node.number = number;
  node.card = Text(cap.card, sizeof cap.card);
  if (node.card.empty()) node.card = path;
  node.bus_info = Text(cap.bus_info, sizeof cap.bus_info);
  node.caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (node.caps & V4L2_CAP_VIDEO_CAPTURE) {
    for (std::uint32_t i = 0; i < 64; ++i) {
      v4l2_fmtdesc d{};
      d.index = i;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (!CAP_IOCTL(io, fd.get(), VIDIOC_ENUM_FMT, &d)) break;
      node.formats.push_back(d.pixelformat);
    }
  }
  return node;
}

}  // namespace

Result<std::string> ReadCaptureCard(DeviceIo& io, int fd, const std::string& path) {
  v4l2_capability cap{};
  if (auto st = CAP_IOCTL(io, fd, VIDIOC_QUERYCAP, &cap); !st) {
    if (st.err == ENOTTY || st.err == EINVAL) return Fail(path + ": not a V4L2 device");
    return st.ToError(path);
  }
  const std::uint32_t caps =
      (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return Fail(path + ": not a video capture device");
  if (!(caps & V4L2_CAP_STREAMING)) return Fail(path + ": does not support streaming I/O");
  std::string name = Text(cap.card, sizeof cap.card);
  return name.empty() ? path : name;
}

Result<std::string> QueryCaptureCard(DeviceIo& io, const std::string& path) {
  UniqueFd fd(io.Open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), &io);
  if (!fd) return Fail(path + ": cannot open: " + std::strerror(errno), CauseOfDeviceErrno(DeviceCall::Open, errno));
  return ReadCaptureCard(io, fd.get(), path);
}

V4l2Listing ListV4l2Devices(DeviceIo& io, const std::string& dir) {
  std::vector<std::pair<long, std::string>> found;
  std::error_code ec;
  // The error_code forms throughout: a missing or unreadable /dev gives no
  // devices, not an exception.
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (long n = VideoNumber(name); n >= 0) found.emplace_back(n, it->path().string());
  }
  std::sort(found.begin(), found.end());
  std::vector<V4l2Node> nodes;
  V4l2Listing listing;
  for (auto& [n, path] : found) {
    if (auto node = Probe(io, path, n)) {
      listing.nodes.push_back(path);
      nodes.push_back(std::move(*node));
    }
  }
  for (const RankedNode& r : RankV4l2Nodes(nodes))
    listing.cameras.push_back({r.node->path, r.node->card, r.infrared});
  return listing;
}

std::string V4l2DisplayName(const V4l2Device& device) {
  return device.card + " (" + device.path + ")";
}

}  // namespace cap
