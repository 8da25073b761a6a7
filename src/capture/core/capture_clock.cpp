#include "capture/core/capture_clock.h"

#include <time.h>

namespace cap {

std::int64_t MonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::int64_t MonotonicUs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

std::int64_t ClockMapper::Map(std::int64_t source_us, std::int64_t arrival_us) {
  if (!anchored_) {
    anchored_ = true;
    const std::int64_t delay = arrival_us - source_us;
    const bool ours = delay >= 0 && delay <= kClockJumpUs;
    offset_us_ = ours ? 0 : delay;
    delay_us_ = ours ? delay : 0;
    return source_us + offset_us_;
  }
  std::int64_t t = source_us + offset_us_;
  if (t > arrival_us) {
    // Captured after it arrived: the source's clock ran ahead.
    offset_us_ -= t - arrival_us;
    t = arrival_us;
    delay_us_ = 0;
    ++moves_;
    too_old_ = false;
  } else if (arrival_us - t > delay_us_ + latitude_us_) {
    // Too old to be true. Once, it may be a frame held up on its way: it is
    // only brought within bounds. Twice in a row, the source's clock jumped
    // back or fell behind, and the mapping follows the arrivals from here.
    if (too_old_) {
      offset_us_ += arrival_us - delay_us_ - t;
      t = arrival_us - delay_us_;
      ++moves_;
      too_old_ = false;
    } else {
      t = arrival_us - delay_us_ - latitude_us_;
      too_old_ = true;
    }
  } else {
    too_old_ = false;
    if (arrival_us - t < delay_us_) delay_us_ = arrival_us - t;
  }
  return t;
}

}  // namespace cap
