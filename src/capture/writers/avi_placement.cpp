// Where a frame goes in time: the file's frame grid against the frames'
// capture times.
#include <cmath>

#include "capture/core/capture_clock.h"
#include "capture/writers/avi_state.h"

namespace cap {
namespace {

// Longer holes than this are not a camera skipping frames but a clock that
// jumped; filling them would write millions of empty chunks.
constexpr double kMaxGapSeconds = 600;
// A frame this far before the newest one is not jitter but a clock that was
// set back.
constexpr double kMaxBackSeconds = double(kClockJumpUs) / 1e6;

}  // namespace

// The slot of the file's frame grid nearest to the frame's capture time, or
// nothing for a frame that lands on a slot already taken. The grid runs
// from the first frame on. A time that leaps (more than kMaxGapSeconds
// ahead, or more than kMaxBackSeconds back) is taken as a clock that jumped:
// the frame goes in the next slot and the grid goes on from it.
std::optional<AviWriter::State::Placement> AviWriter::State::SlotOf(const RawFrame& f) const {
  if (!have_first) return Placement{lead_in, double(f.timestamp_us) - double(lead_in) * PeriodUs()};
  const double fps = fmt.rate.fps();
  const std::int64_t slot = std::llround((double(f.timestamp_us) - origin_us) / PeriodUs());
  if (slot - last_slot > std::int64_t(kMaxGapSeconds * fps) + 1 ||
      last_slot - slot > std::int64_t(kMaxBackSeconds * fps) + 1) {
    return Placement{last_slot + 1, double(f.timestamp_us) - double(last_slot + 1) * PeriodUs()};
  }
  if (slot <= last_slot) return std::nullopt;
  return Placement{slot, origin_us};
}

}  // namespace cap
