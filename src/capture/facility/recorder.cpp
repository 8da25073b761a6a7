#include "capture/facility/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "capture/core/capture_clock.h"
#include "capture/facility/capture_thread.h"
#include "capture/facility/rate_meter.h"
#include "capture/facility/writer_thread.h"

namespace cap {
namespace {

// Live picture while recording is for the eye only; decoding every frame of
// an MJPEG camera would cost more than writing it. A picture that is slow to
// decode (a detailed 4K scene) is shown less often, so that showing it never
// takes more than about a quarter of the time.
constexpr std::int64_t kShowEveryUs = 66'000;
constexpr std::int64_t kShowCostShare = 4;
// The caller's events run at least this often while nothing comes, and
// twice as often while a picture is not yet due: Esc and a click act at once.
constexpr std::int64_t kAnswerEveryUs = 40'000;
// The status line moves on at least this often, frames or not: the time
// runs and the meter falls while a camera holds back its frames.
constexpr std::int64_t kTellEveryUs = 250'000;
// A camera that has sent nothing for this long, without an error, is said
// to have stopped sending.
constexpr std::int64_t kStallUs = 1'500'000;
// Frames left out this recently mean the disk is behind now.
constexpr std::int64_t kBehindForUs = 2'000'000;
// Writing out the queue after a stop is told once it takes longer than this.
constexpr std::int64_t kFinishingTellUs = 300'000;
// The meter falls back this fast, however often it is looked at, so that a
// short sound stays long enough to be seen.
constexpr double kMeterFallDbPerS = 20;
constexpr double kSilentDb = -100;

// Buffers given back for the camera to fill again, so that frames need no
// fresh memory (and its page faults) each. They are outside the queue's
// bound, so they hold no more than four 4K raw frames.
constexpr std::size_t kSpentBuffers = 8;
constexpr std::size_t kSpentBytes = std::size_t(64) << 20;

std::int64_t Since(std::int64_t us) { return MonotonicUs() - us; }

// The caller's side of a recording: the live picture now and then, and the
// status line, from what the other two threads hand it.
class Watch {
 public:
  Watch(FrameSource& source, FrameView& view, FrameRate announced, bool with_sound)
      : source_(source), view_(view), announced_(announced), with_sound_(with_sound) {
    Tell();
  }

  // One look at the queues; false once the file is done (it failed).
  bool Turn(LiveQueue& live, ReportQueue& reports) {
    if (!TakeReports(reports)) return false;
    const std::int64_t due_in = first_ ? 0 : show_every_us_ - Since(shown_at_);
    if (due_in <= 0) {
      // The first frame that comes once a picture is due, not one that
      // waited for it: a picture as fresh as the camera's, as often as it
      // costs little.
      if (!waiting_) (void)live.TryPop();
      waiting_ = true;
      if (auto frame = live.PopFor(std::chrono::microseconds(kAnswerEveryUs))) {
        waiting_ = false;
        Show(*frame);
      }
    } else {
      // Until the picture is due: the file's reports can wait, and each
      // wake-up of this thread runs the caller's events.
      std::this_thread::sleep_for(std::chrono::microseconds(std::min(due_in, 2 * kAnswerEveryUs)));
    }
    progress_.stalled = Since(frame_at_) >= kStallUs;
    if (Since(told_at_) >= kTellEveryUs) Tell();
    return !done_;
  }

  // After the stop: until the writer is done, the caller's events keep
  // running, and a wait that takes a while is told.
  void AwaitWriter(ReportQueue& reports, StopRequest& stop) {
    const std::int64_t stopped_at = MonotonicUs();
    while (!done_) {
      if (auto r = reports.PopFor(std::chrono::microseconds(kAnswerEveryUs))) Take(*r);
      (void)stop.StopRequested();
      if (!done_ && Since(stopped_at) >= kFinishingTellUs && Since(told_at_) >= kTellEveryUs) {
        progress_.finishing = true;
        Tell();
      }
    }
  }

 private:
  bool TakeReports(ReportQueue& reports) {
    while (auto r = reports.TryPop()) Take(*r);
    return !done_;
  }

  void Take(const WriterReport& r) {
    report_ = r;
    peak_ = std::max(peak_, r.sound_peak);
    done_ = done_ || r.done;
  }

  // A picture now and then, as often as it costs little. The status line
  // goes with the picture that comes before it is due, so that both reach
  // the screen in one paint: laying out the line costs about as much as
  // painting the picture.
  void Show(LiveFrame& frame) {
    const std::int64_t began = MonotonicUs();
    frame_at_ = began;
    recent_fps_ = frame.recent_fps;
    if (frame.left_out != left_out_) {
      left_out_ = frame.left_out;
      left_out_at_ = began;
    }
    source_.ShowLive(frame.frame);
    if (first_ || began - told_at_ >= kTellEveryUs - show_every_us_) Tell();
    first_ = false;
    shown_at_ = MonotonicUs();
    show_every_us_ = std::max(kShowEveryUs, kShowCostShare * (shown_at_ - began));
  }

  void Tell() {
    const std::int64_t now = MonotonicUs();
    progress_.elapsed_us = now - start_us_;
    progress_.written = report_.written;
    // The disk's losses as the camera's side counts them: the writer learns
    // of them only with the next frame it writes.
    progress_.lost_to_disk = std::max(left_out_, report_.lost.disk);
    progress_.lost = report_.lost.total() - report_.lost.disk + progress_.lost_to_disk;
    progress_.disk_behind = left_out_ > 0 && now - left_out_at_ < kBehindForUs;
    progress_.real_fps = IfClearlyBelow(recent_fps_, announced_);
    if (with_sound_ && report_.sound_live) {
      const double fallen = meter_db_ - kMeterFallDbPerS * double(now - meter_at_) / 1e6;
      meter_at_ = now;
      meter_db_ = std::max(peak_ > 0 ? 20 * std::log10(double(peak_)) : kSilentDb, fallen);
      peak_ = 0;
      progress_.sound_db = meter_db_;
    } else if (with_sound_ && report_.written > 0) {
      progress_.sound_lost = true;
      progress_.sound_db.reset();
    } else if (with_sound_) {
      progress_.sound_db = meter_db_;
    }
    view_.ShowProgress(progress_);
    told_at_ = MonotonicUs();
  }

  FrameSource& source_;
  FrameView& view_;
  const FrameRate announced_;
  const bool with_sound_;
  const std::int64_t start_us_ = MonotonicUs();

  RecordingProgress progress_;
  WriterReport report_;
  bool done_ = false;
  float peak_ = 0;
  std::optional<double> recent_fps_;
  std::uint64_t left_out_ = 0;
  std::int64_t left_out_at_ = 0;  // when the count of frames left out last grew
  double meter_db_ = kSilentDb;
  std::int64_t meter_at_ = 0;  // when the meter was last looked at
  std::int64_t shown_at_ = 0;
  std::int64_t told_at_ = 0;
  std::int64_t frame_at_ = MonotonicUs();  // when the newest frame came for the eye
  std::int64_t show_every_us_ = kShowEveryUs;
  bool first_ = true;
  bool waiting_ = false;  // for the first frame after a picture fell due
};

std::size_t QueueFrames(const QueueLimits& limits, FrameRate rate) {
  return std::max<std::size_t>(2, std::size_t(std::ceil(limits.seconds * std::max(1.0, rate.fps()))));
}

// A lost camera stays the reason the recording stopped, unless the file had
// failed before it; the file's own failure is told when nothing else was.
std::optional<Error> WhyItStopped(const CaptureThread::Outcome& camera, const WriterThread::Outcome& file) {
  if (camera.camera_lost && !(file.error && file.error_ended_it))
    return Fail("recording stopped: camera lost", Cause::CameraLost);
  if (camera.fault && !file.error) return Fail("recording stopped: " + camera.fault->message);
  return file.error;
}

}  // namespace

RecordingResult Record(FrameSource& source, VideoFile& file, FrameView& view, StopRequest& stop,
                       RawFrame& last, FrameRate announced, SoundTrack* sound, const QueueLimits& queue) {
  FrameQueue to_disk(QueueFrames(queue, announced), queue.bytes,
                     [](const CapturedFrame& f) { return f.frame.data.size(); });
  LiveQueue live(1);
  SpentQueue spent(kSpentBuffers, kSpentBytes, [](const RawFrame& f) { return f.data.capacity(); });
  ReportQueue reports(1);
  Watch watch(source, view, announced, sound != nullptr);

  WriterThread writer(file, sound, announced.period_us(), to_disk, spent, reports);
  CaptureThread capture(source, to_disk, live, spent);
  while (!stop.StopRequested() && watch.Turn(live, reports)) {
  }
  to_disk.Close();
  const CaptureThread::Outcome& camera = capture.Join();
  watch.AwaitWriter(reports, stop);
  WriterThread::Outcome& written = writer.Join();

  RecordingResult result;
  result.error = WhyItStopped(camera, written);
  result.written = file.FramesWritten();
  written.lost.disk = std::max(written.lost.disk, camera.left_out);
  result.dropped = written.lost.total();
  result.dropped_by_disk = written.lost.disk;
  result.queue_peak_bytes = to_disk.PeakWeight();
  result.real_fps = IfClearlyBelow(camera.real_fps, announced);
  result.sound_lost = written.sound_lost;
  result.sound_problem = written.sound_problem;
  last = std::move(written.last);
  return result;
}

}  // namespace cap
