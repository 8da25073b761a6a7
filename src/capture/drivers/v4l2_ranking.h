// Which of the machine's V4L2 nodes are cameras we can show, and in what
// order: a laptop's colour camera must come before its infrared face-login
// camera, and the nodes that can never give a picture (H.264-only, metadata,
// media-controller raw nodes) must not be offered at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cap {

// What one node says about itself through QUERYCAP and ENUM_FMT.
struct V4l2Node {
  std::string path;       // "/dev/video2"
  long number = 0;        // the 2 of video2
  std::string card;
  std::string bus_info;   // shared by every node of one physical device
  std::uint32_t caps = 0; // the node's own capabilities (device_caps when given)
  std::vector<std::uint32_t> formats;
};

enum class NodeKind {
  Colour,    // a camera we show
  Infrared,  // shown only after every colour camera
  Unusable,  // nothing we could show: left out of the list
};

// A fourcc we can turn into a picture, split by whether it carries colour.
bool IsColourFourcc(std::uint32_t fourcc);
bool IsGreyFourcc(std::uint32_t fourcc);

// `siblings` are the nodes with the same bus_info (the node itself may be
// among them): an IR function of a composite USB camera often offers MJPEG
// too, and only its colour sibling shows which one is the infrared one.
NodeKind ClassifyNode(const V4l2Node& node, const std::vector<const V4l2Node*>& siblings);

struct RankedNode {
  const V4l2Node* node;
  bool infrared;
};

// Colour cameras first, a device's nodes kept together, devices in the
// order of their lowest node number; then the infrared nodes in the same
// order. Unusable nodes are dropped.
std::vector<RankedNode> RankV4l2Nodes(const std::vector<V4l2Node>& nodes);

}  // namespace cap
