// The webcams the test camera can play: what each offers (formats, sizes,
// frame intervals, as its driver lists them), its name, the bus it sits on.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace webcam {

struct Interval {  // seconds per frame, as V4L2 gives it
  std::uint32_t numerator;
  std::uint32_t denominator;
  double fps() const { return double(denominator) / numerator; }
};

struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<Interval> intervals;  // fastest first, the first is the default
};

struct Format {
  std::uint32_t fourcc;
  const char* description;
  std::vector<FrameSize> sizes;  // the first is the default
};

struct Model {
  const char* key;
  const char* card;
  std::vector<Format> formats;  // the first is the default
  // The isochronous bandwidth this camera's endpoint gets, bytes per second.
  double bus_bytes_per_second;
};

const Model* FindModel(std::string_view key);
std::vector<std::string_view> ModelKeys();

// What a mode asks of the bus (see models.cpp for the choice made for
// compressed formats).
double BytesPerSecond(std::uint32_t fourcc, std::uint32_t width, std::uint32_t height, double fps);

bool Compressed(std::uint32_t fourcc);

}  // namespace webcam
