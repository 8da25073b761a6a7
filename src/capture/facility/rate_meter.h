// What a camera really delivers, judged from its own capture times and frame
// clock: a frame the camera dropped still took its period, so a slow reader
// never looks like a slow camera.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "capture/core/frame.h"

namespace cap {

class RateMeter {
 public:
  void Add(const RawFrame& frame);
  // Over the last couple of seconds; none before a second has been seen.
  std::optional<double> Recent() const;
  // Over the whole recording.
  std::optional<double> Overall() const;

 private:
  struct Mark {
    std::int64_t at_us;
    std::uint64_t frames;  // periods of the camera's clock up to it
  };
  std::deque<Mark> recent_;
  std::optional<Mark> first_, last_;
  std::uint64_t last_sequence_ = 0;
};

// `real` when clearly below what the camera announced, else nothing.
std::optional<double> IfClearlyBelow(std::optional<double> real, FrameRate announced);

}  // namespace cap
