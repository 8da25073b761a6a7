// The one clock every frame and every block of sound is stamped on, and the
// way a source with a clock of its own is brought onto it.
#pragma once

#include <chrono>
#include <cstdint>

namespace cap {

// Microseconds on CLOCK_MONOTONIC: what the sound server's timing, V4L2's
// monotonic buffer stamps and std::chrono::steady_clock all count in.
std::int64_t MonotonicUs();
// The same clock for a moment a schedule was kept in as a steady_clock time
// (which libstdc++ reads from CLOCK_MONOTONIC).
std::int64_t MonotonicUs(std::chrono::steady_clock::time_point t);

// A capture time a second or more away from where the frames around it put
// it is no camera's jitter or queue: the clock it came from jumped (was set
// back, restarted, or is another clock altogether).
inline constexpr std::int64_t kClockJumpUs = 1'000'000;

// Brings a source's frame times onto the monotonic clock. The source is
// trusted for the spacing of its frames, never for where they lie: each
// mapped time is held between the frame's arrival and `latitude_us` before
// the shortest delay from capture to arrival seen so far. A source on this
// clock already keeps its times as they are; one on another clock (the
// boot-time clock, a pipeline's running time) or one that jumps is moved
// onto the arrival times, and from there its spacing is followed again. A
// single frame that arrives late is brought within the bounds without
// moving the mapping; two in a row move it. A source counts as on this clock
// when its first time is no more than kClockJumpUs behind its arrival.
class ClockMapper {
 public:
  explicit ClockMapper(std::int64_t latitude_us) : latitude_us_(latitude_us) {}
  std::int64_t Map(std::int64_t source_us, std::int64_t arrival_us);
  // How many times the mapping was moved after the first frame.
  std::uint64_t Moves() const { return moves_; }

 private:
  std::int64_t latitude_us_;
  std::int64_t offset_us_ = 0;   // added to a source time
  std::int64_t delay_us_ = 0;    // the shortest capture-to-arrival delay seen
  bool anchored_ = false;
  bool too_old_ = false;         // the last frame was held up or the clock jumped
  std::uint64_t moves_ = 0;
};

}  // namespace cap
