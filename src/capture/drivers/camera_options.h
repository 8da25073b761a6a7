// The options a camera setting carries after its name, shared by every
// driver: "size=1920x1080,fps=30,format=mjpeg". Each driver takes the items
// it knows and names the rest in a warning.
#pragma once

#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "capture/core/frame.h"

namespace cap {

template <class T>
bool ParseNumber(std::string_view s, T& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// "WxH" with both sides positive; the caller checks its own limits.
std::optional<Size> ParseSizeText(std::string_view s);
// "yuyv", "mjpeg": the names PixelFormatInfo gives, in lower case.
std::optional<PixelFormat> ParseFormatName(std::string_view s);

// Calls `apply(key, value, has_value)` for each comma-separated item; items
// it returns false for are listed in `warning` after `what`, as one line.
void ParseOptionList(std::string_view text, const char* what, std::string* warning,
                     const std::function<bool(std::string_view, std::string_view, bool)>& apply);

// What a camera is asked for when the user names nothing: a size and rate
// every webcam gives.
inline constexpr Size kPreferredSize{640, 480};
inline constexpr int kPreferredFps = 30;

// What a user may ask of a real camera. Unset = the driver's default.
struct CameraRequest {
  std::optional<Size> size;
  std::optional<int> fps;
  std::optional<PixelFormat> pixel;
  // Not a setting: how long a format may stream without a frame before the
  // next one is tried. Real cameras take up to about two seconds for their
  // first frame; tests shorten it.
  std::chrono::milliseconds first_frame_limit{4000};
};

CameraRequest ParseCameraRequest(std::string_view text, std::string* warning);

}  // namespace cap
