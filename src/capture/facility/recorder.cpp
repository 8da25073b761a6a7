#include "capture/facility/recorder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "capture/core/capture_clock.h"

namespace cap {
namespace {

// Live picture while recording is for the eye only; decoding every frame of
// an MJPEG camera would cost more than writing it. A picture that is slow to
// decode (a detailed 4K scene) is shown less often, so that showing it never
// takes more than about a quarter of the time.
constexpr std::int64_t kShowEveryUs = 66'000;
constexpr std::int64_t kShowCostShare = 4;
constexpr std::chrono::milliseconds kFrameWait{200};
// The status line moves on at least this often, frames or not: the time
// runs and the meter falls while a camera holds back its frames.
constexpr std::int64_t kTellEveryUs = 250'000;
// A camera that has sent nothing for this long, without an error, is said
// to have stopped sending.
constexpr std::int64_t kStallUs = 1'500'000;
// The meter falls back this much per look (about 20 dB a second), so that a
// short sound stays long enough to be seen.
constexpr double kMeterFallDb = 1.5;
constexpr double kSilentDb = -100;
// The real rate is told when below this share of the announced one, as
// measured over the last kRateWindowUs.
constexpr double kClearlyBelow = 0.85;
constexpr std::int64_t kRateWindowUs = 2'000'000;

// What the camera really delivers, from its frames' capture times.
class RateMeter {
 public:
  void Add(std::int64_t capture_us) {
    if (count_++ == 0) first_us_ = capture_us;
    last_us_ = capture_us;
    recent_.push_back(capture_us);
    while (recent_.size() > 2 && capture_us - recent_.front() > kRateWindowUs) recent_.pop_front();
  }
  // Over the last couple of seconds; none before a second has been seen.
  std::optional<double> Recent() const {
    if (recent_.size() < 2 || recent_.back() - recent_.front() < kRateWindowUs / 2) return std::nullopt;
    return 1e6 * double(recent_.size() - 1) / double(recent_.back() - recent_.front());
  }
  // Over the whole recording.
  std::optional<double> Overall() const {
    if (count_ < 2 || last_us_ - first_us_ < kRateWindowUs / 2) return std::nullopt;
    return 1e6 * double(count_ - 1) / double(last_us_ - first_us_);
  }

 private:
  std::deque<std::int64_t> recent_;
  std::uint64_t count_ = 0;
  std::int64_t first_us_ = 0, last_us_ = 0;
};

std::optional<double> IfClearlyBelow(std::optional<double> real, FrameRate announced) {
  if (!real || *real >= kClearlyBelow * announced.fps()) return std::nullopt;
  return real;
}

}  // namespace

RecordingResult Record(FrameSource& source, VideoFile& file, FrameView& view, StopRequest& stop,
                       RawFrame& last, FrameRate announced, SoundTrack* sound) {
  RecordingResult result;
  RawFrame raw;
  const SoundTrack::Sink to_file = [&](const std::int16_t* samples, std::size_t count) {
    return file.WriteSound(samples, count);
  };
  RateMeter rate;
  std::int64_t newest_frame_us = 0;  // capture time of the newest frame in the file
  bool have_frame = false;
  double meter_db = kSilentDb;
  const std::int64_t start_us = MonotonicUs();

  RecordingProgress progress;
  auto show = [&] {
    progress.elapsed_us = MonotonicUs() - start_us;
    progress.written = file.FramesWritten();
    progress.lost = file.FramesDropped();
    progress.real_fps = IfClearlyBelow(rate.Recent(), announced);
    if (sound && sound->Live()) {
      const float peak = sound->TakeLevel();
      meter_db = std::max(peak > 0 ? 20 * std::log10(double(peak)) : kSilentDb, meter_db - kMeterFallDb);
      progress.sound_db = meter_db;
    } else if (sound && have_frame) {
      result.sound_lost = progress.sound_lost = true;
      progress.sound_db.reset();
    } else if (sound) {
      progress.sound_db = meter_db;
    }
    view.ShowProgress(progress);
  };

  show();
  std::int64_t shown_at = MonotonicUs();
  std::int64_t told_at = shown_at;
  std::int64_t frame_at = shown_at;  // when the newest frame arrived
  std::int64_t show_every_us = kShowEveryUs;
  bool first = true;
  while (!stop.StopRequested()) {
    const NextStatus status = source.NextFrame(raw, kFrameWait);
    if (status == NextStatus::Ok) frame_at = MonotonicUs();
    progress.stalled = MonotonicUs() - frame_at >= kStallUs;
    if (status == NextStatus::Lost) {
      result.error = Fail("recording stopped: camera lost", Cause::CameraLost);
      break;
    }
    if (status == NextStatus::Ok) {
      rate.Add(raw.timestamp_us);
      if (auto w = file.Write(raw); !w) {
        result.error = Fail("recording stopped: " + w.error().message, w.error().cause);
        break;
      }
      if (sound && !have_frame) sound->Start(raw.timestamp_us);
      have_frame = true;
      newest_frame_us = std::max(newest_frame_us, raw.timestamp_us);
      std::swap(raw, last);
    }
    // The sound is taken in before the status is told: a loop held up (by
    // a slow disk) must not take its own delay for a silent source.
    if (sound && have_frame) {
      if (auto w = sound->Pump(newest_frame_us, to_file); !w) {
        result.error = Fail("recording stopped: " + w.error().message, w.error().cause);
        break;
      }
    }
    if (status == NextStatus::Ok && (first || MonotonicUs() - shown_at >= show_every_us)) {
      first = false;
      const std::int64_t began = MonotonicUs();
      source.ShowLive(last);
      show();
      told_at = shown_at = MonotonicUs();
      show_every_us = std::max(kShowEveryUs, kShowCostShare * (shown_at - began));
    } else if (MonotonicUs() - told_at >= kTellEveryUs) {
      show();
      told_at = MonotonicUs();
    }
  }
  // The sound runs to the end of the last frame, as long as the picture,
  // also when the camera was lost; not once the file refused a write.
  const bool file_good = !result.error || result.error->cause == Cause::CameraLost;
  if (sound && have_frame && file_good) {
    // A lost camera stays the reason the recording stopped; the file's own
    // failure is told when nothing else was.
    if (auto w = sound->Finish(newest_frame_us, to_file); !w && !result.error)
      result.error = Fail("recording stopped: " + w.error().message, w.error().cause);
  }
  if (sound && !sound->Live()) result.sound_lost = true;
  if (sound && result.sound_lost)
    result.sound_problem =
        "sound lost during the recording" + (sound->Problem().empty() ? std::string() : ": " + sound->Problem());
  if (auto f = file.Finish(); !f && !result.error)
    result.error = Fail("cannot finish the recording: " + f.error().message, f.error().cause);
  result.written = file.FramesWritten();
  result.dropped = file.FramesDropped();
  result.real_fps = IfClearlyBelow(rate.Overall(), announced);
  return result;
}

}  // namespace cap
