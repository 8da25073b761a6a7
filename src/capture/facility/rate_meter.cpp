#include "capture/facility/rate_meter.h"

namespace cap {
namespace {

constexpr std::int64_t kRateWindowUs = 2'000'000;
// The real rate is told when below this share of the announced one.
constexpr double kClearlyBelow = 0.85;
// A frame clock that leaps further than this was restarted, not skipped.
constexpr std::uint64_t kMaxStep = 30;

std::optional<double> RateBetween(std::int64_t from_us, std::uint64_t from_frames,
                                  std::int64_t to_us, std::uint64_t to_frames) {
  if (to_frames <= from_frames || to_us - from_us < kRateWindowUs / 2) return std::nullopt;
  return 1e6 * double(to_frames - from_frames) / double(to_us - from_us);
}

}  // namespace

void RateMeter::Add(const RawFrame& frame) {
  std::uint64_t step = 1;
  if (last_ && frame.sequence > last_sequence_ && frame.sequence - last_sequence_ <= kMaxStep)
    step = frame.sequence - last_sequence_;
  last_sequence_ = frame.sequence;
  const Mark mark{frame.timestamp_us, last_ ? last_->frames + step : 0};
  if (!first_) first_ = mark;
  last_ = mark;
  recent_.push_back(mark);
  while (recent_.size() > 2 && mark.at_us - recent_.front().at_us > kRateWindowUs) recent_.pop_front();
}

std::optional<double> RateMeter::Recent() const {
  if (recent_.size() < 2) return std::nullopt;
  return RateBetween(recent_.front().at_us, recent_.front().frames, recent_.back().at_us,
                     recent_.back().frames);
}

std::optional<double> RateMeter::Overall() const {
  if (!first_) return std::nullopt;
  return RateBetween(first_->at_us, first_->frames, last_->at_us, last_->frames);
}

std::optional<double> IfClearlyBelow(std::optional<double> real, FrameRate announced) {
  if (!real || *real >= kClearlyBelow * announced.fps()) return std::nullopt;
  return real;
}

}  // namespace cap
