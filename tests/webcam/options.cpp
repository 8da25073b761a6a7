#include "options.h"

#include <linux/videodev2.h>

#include <charconv>
#include <cstdlib>

namespace webcam {
namespace {

bool Number(std::string_view s, std::uint32_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool Decimal(std::string_view s, double& out) {
  const std::string text(s);
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && out > 0;
}

bool SizeOf(std::string_view s, std::uint32_t& width, std::uint32_t& height) {
  const auto x = s.find('x');
  return x != std::string_view::npos && Number(s.substr(0, x), width) && Number(s.substr(x + 1), height) &&
         width >= 16 && height >= 16 && width <= 8192 && height <= 8192;
}

std::uint32_t FourccOf(std::string_view name) {
  if (name == "mjpeg") return V4L2_PIX_FMT_MJPEG;
  if (name == "yuyv") return V4L2_PIX_FMT_YUYV;
  if (name == "h264") return V4L2_PIX_FMT_H264;
  return 0;
}

}  // namespace

std::optional<Options> ParseOptions(std::string_view text, std::string* error) {
  Options o;
  std::string bad;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    bool ok = true;
    if (key == "model") ok = (o.model = FindModel(value)) != nullptr;
    else if (key == "path") ok = !(o.path = value).empty() && o.path[0] == '/';
    else if (key == "log") o.log = value;
    else if (key == "rate") ok = Decimal(value, o.rate);
    else if (key == "dim") o.dim = true;
    else if (key == "bus") ok = Decimal(value, o.bus);
    else if (key == "delay") ok = Number(value, o.delay_ms);
    else if (key == "silent") ok = (o.silent = FourccOf(value)) != 0;
    else if (key == "cache") ok = Number(value, o.cache) && o.cache > 0;
    else if (key == "deny") o.deny = true;
    else if (key == "busy") o.busy = true;
    else if (key == "unplug") ok = Number(value, o.unplug) && o.unplug > 0;
    else if (key == "stall") ok = Number(value, o.stall) && o.stall > 0;
    else if (key == "short") ok = Number(value, o.short_every) && o.short_every > 0;
    else if (key == "error") ok = Number(value, o.error_every) && o.error_every > 0;
    else if (key == "empty") ok = Number(value, o.empty_every) && o.empty_every > 0;
    else if (key == "nodht") o.no_dht = true;
    else if (key == "pad") o.pad = true;
    else if (key == "realtime") o.realtime = true;
    else if (key == "jpeg") ok = SizeOf(value, o.jpeg_width, o.jpeg_height);
    else if (key == "jumpback") ok = Number(value, o.jump_back) && o.jump_back > 0;
    else ok = false;
    if (!ok) bad += (bad.empty() ? "" : ", ") + std::string(item);
  }
  if (!bad.empty()) {
    *error = "not understood: " + bad;
    return std::nullopt;
  }
  if (o.path.empty()) {
    *error = "no path=/...";
    return std::nullopt;
  }
  if (!o.model) o.model = FindModel("c920");
  return o;
}

}  // namespace webcam
