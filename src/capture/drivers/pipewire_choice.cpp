// Which of the session's cameras the list offers, and under what name: no
// PipeWire call here, so the registry decides without loading the driver's
// module.
#include <algorithm>

#include "capture/drivers/pipewire_camera.h"

namespace cap {

std::vector<PipeWireNode> PipeWireCamerasBeside(const std::vector<PipeWireNode>& nodes,
                                                const std::vector<std::string>& v4l2_nodes,
                                                bool v4l2_cameras_listed) {
  std::vector<PipeWireNode> out;
  for (const PipeWireNode& n : nodes) {
    const bool seen = !n.v4l2_path.empty() &&
                      std::find(v4l2_nodes.begin(), v4l2_nodes.end(), n.v4l2_path) != v4l2_nodes.end();
    if (seen || (n.usb_libcamera && v4l2_cameras_listed)) continue;
    out.push_back(n);
  }
  return out;
}

std::string PipeWireDisplayName(const PipeWireNode& node) { return node.description + " (PipeWire)"; }

}  // namespace cap
