#include "capture/audio/sound_track.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace cap {
namespace {

// A source that has delivered nothing for this long has stalled (a frozen
// or busy server): the stream goes on with silence, kept this far behind
// the present so that a merely late block still finds its place.
constexpr std::int64_t kQuietUs = 500'000;
// At the end, how long the last sound may take to come in; far more than
// the latency of any live source, far less than a user notices.
constexpr std::int64_t kDrainUs = 300'000;

}  // namespace

SoundSetting ParseSoundSetting(const char* value) {
  SoundSetting s;
  if (!value || !*value || std::strcmp(value, "auto") == 0) return s;
  if (std::strcmp(value, "none") == 0) {
    s.off = true;
    return s;
  }
  s.source = value;
  return s;
}

std::optional<SoundFormat> SoundTrack::WaitReady(std::chrono::milliseconds timeout) {
  const auto format = input_->WaitReady(timeout);
  if (format) {
    format_ = *format;
    timeline_.emplace(*format);
  }
  return format;
}

void SoundTrack::Start(std::int64_t first_frame_us) {
  if (!timeline_) return;
  timeline_->Start(first_frame_us);
  started_ = true;
  last_block_at_us_ = MonotonicUs();
}

void SoundTrack::Collect(bool all) {
  blocks_.clear();
  input_->Take(blocks_, all);
  // Sound that came in and waits for its time is no silence to fill.
  last_block_at_us_ = std::max(last_block_at_us_, input_->HeardUs());
  if (!blocks_.empty()) last_block_at_us_ = MonotonicUs();
  for (const SoundBlock& b : blocks_)
    timeline_->Place(b.capture_us, b.samples.data(), b.samples.size() / std::size_t(format_.channels));
}

Result<void> SoundTrack::Flush(std::int64_t until_us, const Sink& sink) {
  const std::size_t frames = timeline_->PendingBefore(until_us);
  if (frames == 0) return {};
  auto r = sink(timeline_->Pending().data(), frames);
  timeline_->Consume(frames);
  return r;
}

Result<void> SoundTrack::Pump(std::int64_t newest_frame_us, const Sink& sink) {
  if (!started_) return {};
  const std::int64_t until_us = newest_frame_us + frame_period_us_;
  Collect();
  if (!Live()) timeline_->FillTo(std::min(until_us, MonotonicUs() - kQuietUs));
  return Flush(until_us, sink);
}

Result<void> SoundTrack::Finish(std::int64_t last_frame_us, const Sink& sink) {
  if (!started_) return {};
  const std::int64_t end_us = last_frame_us + frame_period_us_;
  const std::int64_t give_up = MonotonicUs() + kDrainUs;
  Collect();
  while (timeline_->EndUs() < end_us && Live() && MonotonicUs() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Collect();
  }
  Collect(true);
  timeline_->FillTo(end_us);
  timeline_->CutAt(end_us);
  return Flush(end_us, sink);
}

bool SoundTrack::Live() const {
  return timeline_ && input_->State() == SoundState::Running && MonotonicUs() - last_block_at_us_ < kQuietUs;
}

std::string SoundTrack::Problem() const {
  if (input_->State() == SoundState::Connecting) return "sound server did not answer in time";
  return input_->Problem();
}

}  // namespace cap
