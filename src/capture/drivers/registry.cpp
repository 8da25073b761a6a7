#include "capture/drivers/registry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "capture/drivers/device_io.h"
#include "capture/drivers/pattern.h"
#include "capture/drivers/pipewire_loaded.h"
#include "capture/drivers/v4l2_camera.h"

namespace cap {
namespace {

DriverEntry PatternEntry(const PatternOptions& options) {
  return {kPatternName, [options] { return ConnectPattern(options); }};
}

DriverEntry V4l2Entry(DeviceIo& io, const std::string& path, const std::string& name,
                      const CameraRequest& request = {}) {
  return {name, [&io, path, request] { return ConnectV4l2(io, path, request); }};
}

DriverEntry PipeWireEntry(const std::string& target, const std::string& name) {
  return {name, [target, name] { return ConnectLoadedPipeWire(target, name); }};
}

DriverEntry PipeWireEntry(const PipeWireNode& node) {
  return PipeWireEntry(node.name, PipeWireDisplayName(node));
}

void Warn(std::string* warning, const std::string& text) {
  if (!warning) return;
  if (!warning->empty()) *warning += "; ";
  *warning += text;
}

}  // namespace

std::vector<DriverEntry> DriversFor(const char* setting, std::string* warning,
                                    const CameraSources& sources) {
  DeviceIo& io = sources.io;
  const std::string_view value = setting ? setting : "";
  std::vector<DriverEntry> list;
  if (value == "none") return list;
  if (value == "test" || value.starts_with("test:")) {
    const std::string_view opts = value.size() > 4 ? value.substr(5) : std::string_view();
    list.push_back(PatternEntry(ParsePatternOptions(opts, warning)));
    return list;
  }
  if (value == "pipewire") {
    for (const PipeWireNode& n : sources.pipewire_nodes()) list.push_back(PipeWireEntry(n));
    if (list.empty()) list.push_back(PipeWireEntry("", "PipeWire"));
    return list;
  }
  if (value.starts_with("pipewire:") && value.size() > 9) {
    const std::string target(value.substr(9));
    std::string name = target + " (PipeWire)";
    for (const PipeWireNode& n : sources.pipewire_nodes())
      if (n.name == target) name = PipeWireDisplayName(n);
    list.push_back(PipeWireEntry(target, name));
    return list;
  }
  if (value.starts_with("/")) {
    const auto colon = value.find(':');
    const std::string path(value.substr(0, colon));
    const CameraRequest request = colon == std::string_view::npos
                                      ? CameraRequest{}
                                      : ParseCameraRequest(value.substr(colon + 1), warning);
    auto card = QueryCaptureCard(io, path);
    // A bad path still makes an entry: connecting to it explains the problem.
    list.push_back(V4l2Entry(io, path, card ? V4l2DisplayName({path, card.value()}) : path, request));
    return list;
  }
  if (!value.empty() && value != "auto")
    Warn(warning, "BROVELTA_CAMERA=" + std::string(value) +
                      " not understood (expected auto, test[:options], pipewire[:node], none or a device path[:options]); using auto");
  const V4l2Listing v4l2 = ListV4l2Devices(io, sources.dev_dir);
  for (const V4l2Device& d : v4l2.cameras)
    if (!d.infrared) list.push_back(V4l2Entry(io, d.path, V4l2DisplayName(d)));
  const bool v4l2_cameras = !v4l2.cameras.empty();
  for (const PipeWireNode& n : PipeWireCamerasBeside(sources.pipewire_nodes(), v4l2.nodes, v4l2_cameras))
    list.push_back(PipeWireEntry(n));
  for (const V4l2Device& d : v4l2.cameras)
    if (d.infrared) list.push_back(V4l2Entry(io, d.path, V4l2DisplayName(d)));
  list.push_back(PatternEntry(PatternOptions{}));
  return list;
}

std::vector<DriverEntry> DriversFor(const char* setting, std::string* warning) {
  return DriversFor(setting, warning, CameraSources{SystemDeviceIo(), "/dev", LoadedPipeWireNodes});
}

std::vector<DriverEntry> InstalledDrivers() {
  static std::atomic<bool> warned{false};
  std::string warning;
  auto list = DriversFor(std::getenv("BROVELTA_CAMERA"), &warning);
  if (!warning.empty() && !warned.exchange(true)) std::fprintf(stderr, "brovelta: %s\n", warning.c_str());
  return list;
}

}  // namespace cap
