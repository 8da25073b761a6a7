#include "capture/audio/sound_timeline.h"

#include <algorithm>
#include <cmath>

namespace cap {
namespace {

// Beyond this a disagreement is a real gap or overlap (the server stalled,
// the PipeWire graph skipped cycles, a block was lost) and is mended at
// once, when the next block confirms it: left to the averaging, a gap of
// ten milliseconds keeps the sound more than five early for fifty. Under
// it lies the jitter of the timing figures, under a millisecond from
// PulseAudio and about 2.5 ms from PipeWire's pulse server.
constexpr std::int64_t kJumpUs = 4'000;
// Within it, the averaged disagreement is let be: well inside what the eye
// and ear take as in sync.
constexpr double kSteadyUs = 1'000;
// How many blocks the averaging spans.
constexpr double kAverageOver = 8;

}  // namespace

std::int64_t SoundTimeline::FrameAt(std::int64_t capture_us) const {
  // Rounded to the nearest sample frame; exact in integers for any rate.
  const std::int64_t num = (capture_us - zero_us_) * format_.rate;
  return num >= 0 ? (num + 500'000) / 1'000'000 : -((-num + 500'000) / 1'000'000);
}

std::int64_t SoundTimeline::EndUs() const {
  return zero_us_ + std::int64_t(position_ * 1'000'000 / std::uint64_t(format_.rate));
}

void SoundTimeline::Silence(std::uint64_t frames) {
  pending_.insert(pending_.end(), frames * std::uint64_t(format_.channels), std::int16_t(0));
  position_ += frames;
  silence_ += frames;
}

void SoundTimeline::Place(std::int64_t capture_us, const std::int16_t* samples, std::size_t count) {
  const std::int64_t jump = std::int64_t(kJumpUs * format_.rate / 1e6);
  if (held_) {
    // The block after a held one tells whether the held one's time was
    // true: it follows on from there (a real gap or overlap), or from where
    // the sample count had put the held one (a wrong latency figure).
    const std::int64_t at = FrameAt(capture_us);
    const std::int64_t held_frames = std::int64_t(held_->samples.size()) / format_.channels;
    const std::int64_t after_its_time = at - (FrameAt(held_->capture_us) + held_frames);
    const std::int64_t after_the_count = at - (std::int64_t(position_) + held_frames);
    const bool true_time = std::llabs(after_its_time) <= jump && std::llabs(after_its_time) < std::llabs(after_the_count);
    SoundBlock h = std::move(*held_);
    held_.reset();
    Lay(h.capture_us, h.samples.data(), h.samples.size() / std::size_t(format_.channels), true_time);
  }
  if (placed_any_ && std::llabs(FrameAt(capture_us) - std::int64_t(position_)) > jump) {
    // One block's time alone is not believed when it disagrees with the
    // sample count by much: a single wrong latency figure would move all
    // the sound after it. It waits for the next one to confirm it.
    held_ = SoundBlock{capture_us, std::vector<std::int16_t>(samples, samples + count * std::size_t(format_.channels))};
    return;
  }
  Lay(capture_us, samples, count, true);
}

void SoundTimeline::Settle() {
  if (!held_) return;
  SoundBlock h = std::move(*held_);
  held_.reset();
  Lay(h.capture_us, h.samples.data(), h.samples.size() / std::size_t(format_.channels), false);
}

void SoundTimeline::Lay(std::int64_t capture_us, const std::int16_t* samples, std::size_t count, bool trust_time) {
  const std::int64_t at = FrameAt(capture_us);
  const std::int64_t off = at - std::int64_t(position_);  // > 0: a gap; < 0: an overlap
  const double frames_per_us = format_.rate / 1e6;
  std::int64_t shift = 0;
  if (!trust_time) {
    // Where the sample count puts it.
  } else if (!placed_any_ || std::llabs(off) > std::int64_t(kJumpUs * frames_per_us)) {
    shift = off;
    drift_ = 0;
  } else {
    drift_ += (double(off) - drift_) / kAverageOver;
    if (std::abs(drift_) > kSteadyUs * frames_per_us) {
      shift = std::llround(drift_);
      drift_ -= double(shift);
    }
  }
  // An overlap is cut from the front of the block; so is whatever was
  // captured before the start (the first block's shift is its whole offset).
  const std::int64_t skip = shift < 0 ? -shift : 0;
  if (shift > 0) Silence(std::uint64_t(shift));
  if (skip >= std::int64_t(count)) {
    cut_ += count;
    return;
  }
  placed_any_ = true;
  cut_ += std::uint64_t(skip);
  const std::size_t ch = std::size_t(format_.channels);
  pending_.insert(pending_.end(), samples + std::size_t(skip) * ch, samples + count * ch);
  position_ += count - std::uint64_t(skip);
}

std::size_t SoundTimeline::PendingBefore(std::int64_t until_us) const {
  const std::int64_t pending = std::int64_t(pending_.size()) / format_.channels;
  const std::int64_t first = std::int64_t(position_) - pending;
  return std::size_t(std::clamp<std::int64_t>(FrameAt(until_us) - first, 0, pending));
}

void SoundTimeline::Consume(std::size_t frames) {
  const std::size_t n = std::min(pending_.size(), frames * std::size_t(format_.channels));
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
}

void SoundTimeline::FillTo(std::int64_t until_us) {
  Settle();
  const std::int64_t to = FrameAt(until_us);
  if (to > std::int64_t(position_)) Silence(std::uint64_t(to - std::int64_t(position_)));
}

void SoundTimeline::CutAt(std::int64_t until_us) {
  Settle();
  const std::int64_t to = std::max<std::int64_t>(0, FrameAt(until_us));
  const std::int64_t excess = std::int64_t(position_) - to;
  const std::int64_t pending_frames = std::int64_t(pending_.size()) / format_.channels;
  const std::int64_t cut = std::min(excess, pending_frames);
  if (cut <= 0) return;
  pending_.resize(pending_.size() - std::size_t(cut) * std::size_t(format_.channels));
  position_ -= std::uint64_t(cut);
}

}  // namespace cap
