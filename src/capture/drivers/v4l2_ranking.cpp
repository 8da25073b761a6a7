#include "capture/drivers/v4l2_ranking.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "capture/core/pixel_format.h"

namespace cap {
namespace {

bool Offers(const V4l2Node& n, bool (*kind)(std::uint32_t)) {
  return std::any_of(n.formats.begin(), n.formats.end(), kind);
}

// "IR Camera", "Integrated IR Camera", "Infrared Camera": a word of the
// card name, so that "Mirror" or "AIR" do not count.
bool NamedInfrared(const std::string& card) {
  std::string word;
  auto is_ir = [](const std::string& w) {
    std::string lower;
    for (char c : w) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "ir" || lower.starts_with("infrared");
  };
  for (char c : card + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += c;
    } else {
      if (is_ir(word)) return true;
      word.clear();
    }
  }
  return false;
}

}  // namespace

bool IsColourFourcc(std::uint32_t f) {
  const PixelFormatInfo* info = InfoForV4l2(f);
  return info && info->colour();
}

bool IsGreyFourcc(std::uint32_t f) {
  const PixelFormatInfo* info = InfoForV4l2(f);
  return info && !info->colour();
}

NodeKind ClassifyNode(const V4l2Node& node, const std::vector<const V4l2Node*>& siblings) {
  const std::uint32_t needed = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // A media-controller node streams only once the whole pipeline behind it
  // is configured; opened alone it never delivers a frame.
  if ((node.caps & needed) != needed || (node.caps & V4L2_CAP_IO_MC)) return NodeKind::Unusable;
  const bool colour = Offers(node, IsColourFourcc);
  const bool grey = Offers(node, IsGreyFourcc);
  if (!colour && !grey) return NodeKind::Unusable;
  if (!colour || NamedInfrared(node.card)) return NodeKind::Infrared;
  if (grey) {
    for (const V4l2Node* s : siblings) {
      if (s != &node && Offers(*s, IsColourFourcc) && !Offers(*s, IsGreyFourcc))
        return NodeKind::Infrared;
    }
  }
  return NodeKind::Colour;
}

std::vector<RankedNode> RankV4l2Nodes(const std::vector<V4l2Node>& nodes) {
  std::vector<const V4l2Node*> sorted;
  for (const V4l2Node& n : nodes) sorted.push_back(&n);
  std::sort(sorted.begin(), sorted.end(),
            [](const V4l2Node* a, const V4l2Node* b) { return a->number < b->number; });

  // Devices in the order of their first node; a node without bus_info is a
  // device of its own.
  std::vector<std::vector<const V4l2Node*>> devices;
  std::map<std::string, std::size_t> by_bus;
  for (const V4l2Node* n : sorted) {
    if (n->bus_info.empty()) {
      devices.push_back({n});
      continue;
    }
    auto [it, added] = by_bus.emplace(n->bus_info, devices.size());
    if (added) devices.emplace_back();
    devices[it->second].push_back(n);
  }

  std::vector<RankedNode> colour, infrared;
  for (const auto& device : devices) {
    for (const V4l2Node* n : device) {
      switch (ClassifyNode(*n, device)) {
        case NodeKind::Colour: colour.push_back({n, false}); break;
        case NodeKind::Infrared: infrared.push_back({n, true}); break;
        case NodeKind::Unusable: break;
      }
    }
  }
  colour.insert(colour.end(), infrared.begin(), infrared.end());
  return colour;
}

}  // namespace cap
