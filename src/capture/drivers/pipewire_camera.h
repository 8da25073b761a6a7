// Cameras of the user's PipeWire session: MIPI cameras behind libcamera
// (recent laptops, Raspberry Pi modules) reach desktop programs only this
// way. We talk to the session directly; a sandboxed package would go
// through the camera portal instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/core/camera.h"
#include "capture/core/result.h"

namespace cap {

struct PipeWireNode {
  std::string name;         // node.name: what BROVELTA_CAMERA=pipewire:NAME names
  std::string description;  // what the user sees
  std::string v4l2_path;    // set when the node is PipeWire's view of a /dev/video node
  bool usb_libcamera = false;  // libcamera's view of a USB camera, which V4L2 also offers
};

// The Video/Source nodes of the session, in the session's order; empty when
// there is no session (waits at most about a second for an answer).
std::vector<PipeWireNode> ListPipeWireNodes();

// Which of `nodes` to offer beside the V4L2 cameras: a node that is only
// PipeWire's view of a V4L2 node in `v4l2_nodes` (listed directly, or left
// out for a reason that holds through PipeWire too) is dropped, and so is
// libcamera's view of a USB camera when V4L2 cameras are listed.
std::vector<PipeWireNode> PipeWireCamerasBeside(const std::vector<PipeWireNode>& nodes,
                                                const std::vector<std::string>& v4l2_nodes,
                                                bool v4l2_cameras_listed);

// "Integrated Camera (PipeWire)"
std::string PipeWireDisplayName(const PipeWireNode& node);

// Connects a stream to the node named `target` (node.name or object.serial;
// empty = the session's default camera) and waits until it streams. `name`
// is what Name() reports.
Result<std::unique_ptr<Camera>> ConnectPipeWire(const std::string& target, const std::string& name);

}  // namespace cap
