// The test pattern's options as BROVELTA_CAMERA gives them after "test:".
#include <algorithm>
#include <utility>
#include <vector>

#include "capture/drivers/camera_options.h"
#include "capture/drivers/pattern.h"
#include "capture/drivers/pattern_frames.h"

namespace cap {
namespace {

bool ParseSize(std::string_view s, Size& out) {
  const auto v = ParseSizeText(s);
  if (!v) return false;
  if (!PatternSizeFits(*v)) return false;
  out = *v;
  return true;
}

// One item; false when it is not understood.
bool ApplyOption(std::string_view key, std::string_view value, bool has_value,
                 PatternOptions& o) {
  if (key == "busy" || key == "flash") {
    if (has_value) return false;
    (key == "busy" ? o.busy : o.flash) = true;
    return true;
  }
  if (!has_value) return false;
  if (key == "size") return ParseSize(value, o.size);
  if (key == "fps") {
    int fps = 0;
    if (!ParseNumber(value, fps) || fps < 1 || fps > kMaxFrameRate) return false;
    o.fps = fps;
    return true;
  }
  if (key == "format") {
    const auto pixel = ParseFormatName(value);
    if (pixel) o.pixel = *pixel;
    return pixel.has_value();
  }
  if (key == "pace") {
    if (value != "0" && value != "1") return false;
    o.paced = value == "1";
    return true;
  }
  if (key == "deliver") {
    std::vector<int> rates;
    for (std::size_t from = 0; from <= value.size();) {
      const std::size_t to = std::min(value.find(':', from), value.size());
      int r = 0;
      if (!ParseNumber(value.substr(from, to - from), r) || r < 1 || r > kMaxFrameRate) return false;
      rates.push_back(r);
      from = to + 1;
    }
    o.deliver = std::move(rates);
    return true;
  }
  if (key == "hold") {
    int s = 0;
    if (!ParseNumber(value, s) || s < 1 || s > 3600) return false;
    o.hold_seconds = s;
    return true;
  }
  if (key == "ring") {
    std::size_t n = 0;
    if (!ParseNumber(value, n) || n < 1 || n > 300) return false;
    o.ring = n;
    return true;
  }
  if (key == "lost" || key == "corrupt" || key == "broken") {
    std::uint64_t n = 0;
    if (!ParseNumber(value, n)) return false;
    if (key == "corrupt" && n == 0) return false;
    (key == "lost" ? o.lost_after : key == "corrupt" ? o.corrupt_every : o.broken_first) = n;
    return true;
  }
  return false;
}

}  // namespace

PatternOptions ParsePatternOptions(std::string_view text, std::string* warning) {
  PatternOptions o;
  ParseOptionList(text, "test pattern", warning,
                  [&](std::string_view key, std::string_view value, bool has_value) {
                    return ApplyOption(key, value, has_value, o);
                  });
  return o;
}


}  // namespace cap
