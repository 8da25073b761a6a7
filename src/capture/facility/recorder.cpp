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
// The meter falls back this fast, however often it is looked at, so that a
// short sound stays long enough to be seen.
constexpr double kMeterFallDbPerS = 20;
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

// One recording under way: it takes the frames and the sound into the file
// and tells the view how it goes, a turn at a time, until it is finished.
class Recording {
 public:
  Recording(FrameSource& source, VideoFile& file, FrameView& view, RawFrame& last, FrameRate announced,
            SoundTrack* sound)
      : source_(source), file_(file), view_(view), last_(last), announced_(announced), sound_(sound) {
    Tell();
    shown_at_ = told_at_ = frame_at_ = MonotonicUs();
  }

  // A frame, or the wait for one, and what follows from it; false once the
  // recording has to stop.
  bool Turn() {
    const NextStatus status = source_.NextFrame(raw_, kFrameWait);
    if (status == NextStatus::Ok) frame_at_ = MonotonicUs();
    progress_.stalled = MonotonicUs() - frame_at_ >= kStallUs;
    if (status == NextStatus::Lost) return Stop(Fail("camera lost", Cause::CameraLost));
    if (status == NextStatus::Ok && !Keep()) return false;
    // The sound is taken in before the status is told: a loop held up (by
    // a slow disk) must not take its own delay for a silent source.
    if (sound_ && have_frame_) {
      if (auto w = sound_->Pump(newest_frame_us_, to_file_); !w) return Stop(w.error());
    }
    ShowNowAndThen(status == NextStatus::Ok);
    return true;
  }

  RecordingResult Finish() {
    if (sound_) FinishSound();
    if (auto f = file_.Finish(); !f && !result_.error)
      result_.error = Fail("cannot finish the recording: " + f.error().message, f.error().cause);
    result_.written = file_.FramesWritten();
    result_.dropped = file_.FramesDropped();
    result_.real_fps = IfClearlyBelow(rate_.Overall(), announced_);
    return result_;
  }

 private:
  bool Stop(const Error& why) {
    result_.error = Fail("recording stopped: " + why.message, why.cause);
    return false;
  }

  // The frame just taken goes into the file; the sound starts with the first.
  bool Keep() {
    rate_.Add(raw_.timestamp_us);
    if (auto w = file_.Write(raw_); !w) return Stop(w.error());
    if (sound_ && !have_frame_) sound_->Start(raw_.timestamp_us);
    have_frame_ = true;
    newest_frame_us_ = std::max(newest_frame_us_, raw_.timestamp_us);
    std::swap(raw_, last_);
    return true;
  }

  // A picture now and then, as often as it costs little; the status line at
  // least every kTellEveryUs. Laying out the line costs about as much as
  // painting the picture, and a frame count that moves four times a second
  // reads as well as one that moves fifteen times: it goes with the picture
  // that comes before it is due, so that both reach the screen in one paint.
  void ShowNowAndThen(bool got_frame) {
    if (got_frame && (first_ || MonotonicUs() - shown_at_ >= show_every_us_)) {
      const std::int64_t began = MonotonicUs();
      source_.ShowLive(last_);
      if (first_ || began - told_at_ >= kTellEveryUs - show_every_us_) {
        Tell();
        told_at_ = MonotonicUs();
      }
      first_ = false;
      shown_at_ = MonotonicUs();
      show_every_us_ = std::max(kShowEveryUs, kShowCostShare * (shown_at_ - began));
    } else if (MonotonicUs() - told_at_ >= kTellEveryUs) {
      Tell();
      told_at_ = MonotonicUs();
    }
  }

  void Tell() {
    progress_.elapsed_us = MonotonicUs() - start_us_;
    progress_.written = file_.FramesWritten();
    progress_.lost = file_.FramesDropped();
    progress_.real_fps = IfClearlyBelow(rate_.Recent(), announced_);
    if (sound_ && sound_->Live()) {
      const float peak = sound_->TakeLevel();
      const std::int64_t now = MonotonicUs();
      const double fallen = meter_db_ - kMeterFallDbPerS * double(now - meter_at_) / 1e6;
      meter_at_ = now;
      meter_db_ = std::max(peak > 0 ? 20 * std::log10(double(peak)) : kSilentDb, fallen);
      progress_.sound_db = meter_db_;
    } else if (sound_ && have_frame_) {
      result_.sound_lost = progress_.sound_lost = true;
      progress_.sound_db.reset();
    } else if (sound_) {
      progress_.sound_db = meter_db_;
    }
    view_.ShowProgress(progress_);
  }

  // The sound runs to the end of the last frame, as long as the picture,
  // also when the camera was lost; not once the file refused a write.
  void FinishSound() {
    const bool file_good = !result_.error || result_.error->cause == Cause::CameraLost;
    if (have_frame_ && file_good) {
      // A lost camera stays the reason the recording stopped; the file's own
      // failure is told when nothing else was.
      if (auto w = sound_->Finish(newest_frame_us_, to_file_); !w && !result_.error)
        result_.error = Fail("recording stopped: " + w.error().message, w.error().cause);
    }
    if (!sound_->Live()) result_.sound_lost = true;
    if (result_.sound_lost)
      result_.sound_problem =
          "sound lost during the recording" + (sound_->Problem().empty() ? std::string() : ": " + sound_->Problem());
  }

  FrameSource& source_;
  VideoFile& file_;
  FrameView& view_;
  RawFrame& last_;
  const FrameRate announced_;
  SoundTrack* const sound_;
  const SoundTrack::Sink to_file_ = [this](const std::int16_t* samples, std::size_t count) {
    return file_.WriteSound(samples, count);
  };
  const std::int64_t start_us_ = MonotonicUs();

  RecordingResult result_;
  RecordingProgress progress_;
  RawFrame raw_;
  RateMeter rate_;
  std::int64_t newest_frame_us_ = 0;  // capture time of the newest frame in the file
  bool have_frame_ = false;
  double meter_db_ = kSilentDb;
  std::int64_t meter_at_ = 0;  // when the meter was last looked at
  std::int64_t shown_at_ = 0;
  std::int64_t told_at_ = 0;
  std::int64_t frame_at_ = 0;  // when the newest frame arrived
  std::int64_t show_every_us_ = kShowEveryUs;
  bool first_ = true;
};

}  // namespace

RecordingResult Record(FrameSource& source, VideoFile& file, FrameView& view, StopRequest& stop,
                       RawFrame& last, FrameRate announced, SoundTrack* sound) {
  Recording recording(source, file, view, last, announced, sound);
  while (!stop.StopRequested() && recording.Turn()) {
  }
  return recording.Finish();
}

}  // namespace cap
