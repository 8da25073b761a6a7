#include "capture/drivers/camera_options.h"

#include <cctype>

#include "capture/core/pixel_format.h"

namespace cap {

std::optional<Size> ParseSizeText(std::string_view s) {
  const auto x = s.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  Size v;
  if (!ParseNumber(s.substr(0, x), v.width) || !ParseNumber(s.substr(x + 1), v.height))
    return std::nullopt;
  if (v.width <= 0 || v.height <= 0) return std::nullopt;
  return v;
}

std::optional<PixelFormat> ParseFormatName(std::string_view s) {
  for (const PixelFormatInfo& f : PixelFormats()) {
    const std::string_view name = f.name;
    if (name.size() != s.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < s.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == s[i];
    if (same) return f.pixel;
  }
  return std::nullopt;
}

void ParseOptionList(std::string_view text, const char* what, std::string* warning,
                     const std::function<bool(std::string_view, std::string_view, bool)>& apply) {
  std::string bad;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    const bool has_value = eq != std::string_view::npos;
    if (!apply(item.substr(0, eq), has_value ? item.substr(eq + 1) : std::string_view(), has_value)) {
      if (!bad.empty()) bad += ", ";
      bad.append(item);
    }
  }
  if (!bad.empty() && warning) {
    if (!warning->empty()) *warning += "; ";
    *warning += std::string(what) + " option not understood (default kept): " + bad;
  }
}

CameraRequest ParseCameraRequest(std::string_view text, std::string* warning) {
  CameraRequest r;
  ParseOptionList(text, "camera", warning, [&](std::string_view key, std::string_view value, bool has_value) {
    if (!has_value) return false;
    if (key == "size") {
      auto s = ParseSizeText(value);
      if (!s || s->width > kMaxFrameSide || s->height > kMaxFrameSide) return false;
      r.size = s;
      return true;
    }
    if (key == "fps") {
      int fps = 0;
      if (!ParseNumber(value, fps) || fps < 1 || fps > 1000) return false;
      r.fps = fps;
      return true;
    }
    if (key == "format") {
      r.pixel = ParseFormatName(value);
      return r.pixel.has_value();
    }
    return false;
  });
  return r;
}

}  // namespace cap
