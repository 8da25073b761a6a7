#include "capture/audio/stream_clock.h"

#include <algorithm>
#include <cstdlib>

namespace cap {
namespace {

// Reports this far apart in time for the same frame are a step (frames the
// server lost, or a stall) rather than the jitter of its latency figures.
constexpr std::int64_t kStepUs = 3'000;
// How many reports are kept at most: a reader that stops taking must not
// make this grow.
constexpr std::size_t kMaxReports = 512;
constexpr std::size_t kMaxArrivals = 1024;
// Reads this far back, counted on, tell whether a block came in late. Sound
// cards' clocks stray from the nominal rate by a few hundred parts per
// million at worst: a fraction of a millisecond over this span.
constexpr std::int64_t kHistoryUs = 2'000'000;
// No read for this long: the server, or this process, stalled, and frames
// may have been lost without a word. Reads before that tell nothing after.
constexpr std::int64_t kReadGapUs = 100'000;
// How long a block that came in later than the reads before it waits for
// a read that shows it on time. PipeWire's pulse server at a quantum of
// 2048 hands over and reports cycle after cycle late for up to about this
// long; frames lost without a gap in the reads look the same, for good.
constexpr std::int64_t kLateWaitUs = 1'000'000;

}  // namespace

void StreamClock::Report(std::int64_t written, std::int64_t capture_us) {
  // A report that goes back (a reply overtaken by a newer one) says nothing new.
  if (!reports_.empty() && written < reports_.back().written) return;
  reports_.push_back({written, capture_us});
  if (reports_.size() > kMaxReports) reports_.pop_front();
}

void StreamClock::Arrived(std::int64_t end, std::int64_t arrived_us) {
  if (!arrivals_.empty() && end <= arrivals_.back().written) return;
  if (!arrivals_.empty() && arrived_us - arrivals_.back().capture_us > kReadGapUs) arrivals_.clear();
  arrivals_.push_back({end, arrived_us});
  while (arrivals_.size() > kMaxArrivals || arrivals_.front().capture_us < arrived_us - kHistoryUs)
    arrivals_.pop_front();
}

std::optional<std::int64_t> StreamClock::TimeOf(std::int64_t position, std::int64_t count,
                                                std::int64_t arrived_us, std::int64_t now_us) {
  // A server that hands over a cycle late also answers late for it, and the
  // two agree; only the next read, on time again, shows how late by counting
  // back. So a block waits for a read after its own, when reads are told.
  const bool read_since = arrivals_.empty() || arrivals_.back().capture_us > arrived_us;
  if (!read_since && now_us - arrived_us < kGiveUpUs) return std::nullopt;
  std::optional<std::int64_t> at = Reported(position, count, arrived_us, now_us);
  if (!at) return at;
  // A read bounds every frame it brought, and nothing can undercut that.
  // Counted on from a read before the block, the block may look late: a
  // cycle handed over and reported late, which a later read on time will
  // show, or frames lost on the way, which no read will. So it waits for
  // such a read while reads keep coming; none in time, it was a loss, and
  // the reads before it count no more.
  std::int64_t since = *at;
  std::optional<std::int64_t> before;
  for (const Point& a : arrivals_) {
    const std::int64_t bound = a.At(position, rate_);
    if (a.written >= position + count)
      since = std::min(since, bound);
    else
      before = std::min(before.value_or(bound), bound);
  }
  if (before && since - *before > kStepUs) {
    const bool reads_coming = now_us - arrivals_.back().capture_us < kReadGapUs;
    if (reads_coming && now_us - arrived_us < kLateWaitUs) return std::nullopt;
    while (!arrivals_.empty() && arrivals_.front().written < position + count) arrivals_.pop_front();
  }
  return since;
}

std::optional<std::int64_t> StreamClock::Reported(std::int64_t position, std::int64_t count,
                                                  std::int64_t arrived_us, std::int64_t now_us) const {
  if (reports_.empty()) return std::nullopt;
  const std::int64_t end = position + count;
  std::size_t k = 0;
  while (k < reports_.size() && reports_[k].written < end) ++k;
  if (k == reports_.size()) {
    if (now_us - arrived_us < kGiveUpUs) return std::nullopt;
    return reports_.back().At(position, rate_);
  }
  const std::int64_t after = reports_[k].At(position, rate_);
  if (k == 0) return after;
  const std::int64_t before = reports_[k - 1].At(position, rate_);
  if (std::llabs(after - before) <= kStepUs) return after;
  // A step. One report alone is not believed (a reply made while the source
  // was behind with its reading says its frames are younger than they are):
  // a later report must say the same. One that says what the report before
  // said refutes it; one that says something else again decides nothing.
  bool confirmed = false;
  for (std::size_t j = k + 1; j < reports_.size() && !confirmed; ++j) {
    const std::int64_t later = reports_[j].At(position, rate_);
    if (std::llabs(later - before) <= kStepUs) return before;
    confirmed = std::llabs(later - after) <= kStepUs;
  }
  // Unconfirmed, it waits; then it is taken as it stands. Either way frames
  // cannot reach us before they are captured: ones that did, by the later
  // report's count, were captured before its step.
  if (!confirmed && now_us - arrived_us < kGiveUpUs) return std::nullopt;
  if (after > before && arrived_us < after) return before;
  return after;
}

void StreamClock::Forget(std::int64_t position) {
  // The report before the first one a frame at `position` can use stays:
  // it is the one a frame that came in ahead of a step takes.
  while (reports_.size() > 2 && reports_[1].written < position) reports_.pop_front();
}

}  // namespace cap
