// When the sample frames of a sound server's record stream were captured.
// The server says now and then how far it had written the stream at a
// moment of its own; between two such reports the frames are counted, not
// timed. Counting alone is not enough: a server that stalls loses what its
// source captured meanwhile without a word, and from then on the count runs
// behind the clock. Interpolating the reports (libpulse's smoothed latency)
// is worse still: it hides that step for seconds and moves the sound by
// hundreds of milliseconds while it catches up. So each frame takes its
// time from the first report written after it, which already counts any
// step before it, once the report after that one confirms the step; a frame
// that reached us before that report's time could have been captured (it
// came in ahead of the step) keeps the time of the report before.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace cap {

class StreamClock {
 public:
  explicit StreamClock(int rate) : rate_(rate) {}

  // The server had written `written` sample frames of the stream when the
  // next one was being captured at `capture_us` (monotonic).
  void Report(std::int64_t written, std::int64_t capture_us);

  // The capture time of the `count` frames from `position` on, which
  // reached us at `arrived_us`. Nothing yet while the reports that decide it
  // have not come in, unless the frames have waited kGiveUpUs by `now_us`:
  // then they are timed by what there is. Frames that came in late wait
  // longer (Arrived).
  std::optional<std::int64_t> TimeOf(std::int64_t position, std::int64_t count, std::int64_t arrived_us,
                                     std::int64_t now_us);

  // Every frame before `end` had reached us by `arrived_us`. None of them
  // can have been captured later than that, less the frames after it: a
  // bound that holds whatever the reports say, and is tight for a read that
  // brings a whole graph cycle at once. Frames that came in later than the
  // reads before them, counted on, wait a while for a read that shows them
  // on time. Reads are kept for a few seconds.
  void Arrived(std::int64_t end, std::int64_t arrived_us);

  // Forgets the reports no frame from `position` on can need.
  void Forget(std::int64_t position);

  static constexpr std::int64_t kGiveUpUs = 200'000;

 private:
  struct Point {
    std::int64_t written;
    std::int64_t capture_us;
    std::int64_t At(std::int64_t position, int rate) const {
      return capture_us - (written - position) * 1'000'000 / rate;
    }
  };
  std::optional<std::int64_t> Reported(std::int64_t position, std::int64_t count, std::int64_t arrived_us,
                                       std::int64_t now_us) const;

  int rate_;
  std::deque<Point> reports_;   // in the order written
  std::deque<Point> arrivals_;  // `written`: the end of what had arrived
};

}  // namespace cap
