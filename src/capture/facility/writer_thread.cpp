#include "capture/facility/writer_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace cap {
namespace {

// While no frame comes (a camera that holds back), the sound is still taken
// in this often, so the input never holds more than it must.
constexpr std::chrono::milliseconds kIdlePump{200};

}  // namespace

WriterThread::WriterThread(VideoFile& file, SoundTrack* sound, std::int64_t frame_period_us, FrameQueue& frames,
                           SpentQueue& spent, ReportQueue& reports)
    : file_(file),
      sound_(sound),
      frame_period_us_(frame_period_us),
      frames_(frames),
      spent_(spent),
      reports_(reports),
      thread_([this] { Run(); }) {}

WriterThread::~WriterThread() {
  frames_.Close();
  Join();
}

WriterThread::Outcome& WriterThread::Join() {
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

void WriterThread::Stop(const Error& why) {
  outcome_.error = Fail("recording stopped: " + why.message, why.cause);
  outcome_.error_ended_it = !frames_.Closed();
  // Nothing more is taken: the camera's side sees it and stops.
  frames_.Close();
}

// Nothing may unwind out of a thread: the file is finished as far as it got.
void WriterThread::Run() {
  try {
    WriteAll();
  } catch (const std::exception& e) {
    if (!outcome_.error) Stop(Fail(std::string("the file could not be written: ") + e.what()));
    frames_.Close();
    (void)file_.Finish();
    Report(true);
  }
}

void WriterThread::WriteAll() {
  for (;;) {
    std::optional<CapturedFrame> item = frames_.PopFor(kIdlePump);
    if (!item && frames_.Closed()) {
      // Closed, and maybe one last frame went in as it closed.
      item = frames_.TryPop();
      if (!item) break;
    }
    if (item && !Keep(*item)) break;
    if (!PumpSound()) break;
    Report(false);
  }
  if (sound_) FinishSound();
  if (auto f = file_.Finish(); !f && !outcome_.error) {
    outcome_.error = Fail("cannot finish the recording: " + f.error().message, f.error().cause);
  }
  Report(true);
}

// The frame into the file, and what was lost before it told by its cause:
// the file counts the holes in the camera's frame clock, which hold the
// frames the camera sent broken and those the disk had no room for, and
// what is left of them the camera itself skipped.
bool WriterThread::Keep(CapturedFrame& item) {
  Losses& lost = outcome_.lost;
  const std::uint64_t dropped_before = file_.FramesDropped();
  const std::uint64_t written_before = file_.FramesWritten();
  if (!have_frame_ && item.broken_before) file_.LeadIn(item.broken_before);
  if (auto w = file_.Write(item.frame); !w) {
    Stop(w.error());
    return false;
  }
  const std::uint64_t dropped = file_.FramesDropped() - dropped_before;
  const bool went_in = file_.FramesWritten() > written_before;
  const std::uint64_t explained = item.broken_before + item.left_out_before;
  if (went_in) {
    lost.camera += dropped > explained ? dropped - explained : 0;
  } else {
    ++lost.other;
  }
  lost.broken += item.broken_before;
  lost.disk += item.left_out_before;
  if (!went_in) {
    (void)spent_.TryPush(item.frame);
    return true;
  }
  if (sound_ && !have_frame_)
    sound_->Start(item.frame.timestamp_us - std::int64_t(item.broken_before) * frame_period_us_);
  have_frame_ = true;
  newest_frame_us_ = std::max(newest_frame_us_, item.frame.timestamp_us);
  std::swap(item.frame, outcome_.last);
  if (item.frame.data.capacity()) (void)spent_.TryPush(item.frame);
  return true;
}

bool WriterThread::PumpSound() {
  if (!sound_ || !have_frame_) return true;
  if (auto w = sound_->Pump(newest_frame_us_, to_file_); !w) {
    Stop(w.error());
    return false;
  }
  return true;
}

// Told when the window has taken the last report; what it has not taken yet
// adds up meanwhile. The last report always gets through.
void WriterThread::Report(bool done) {
  pending_.written = file_.FramesWritten();
  pending_.lost = outcome_.lost;
  if (sound_) {
    pending_.sound_peak = std::max(pending_.sound_peak, sound_->TakeLevel());
    pending_.sound_live = sound_->Live();
    if (have_frame_ && !pending_.sound_live) outcome_.sound_lost = true;
  }
  pending_.done = done;
  if (done) {
    reports_.PushReplacing(pending_);
    return;
  }
  if (reports_.TryPush(pending_)) pending_.sound_peak = 0;
}

// The sound runs to the end of the last frame, as long as the picture; not
// once the file refused a write.
void WriterThread::FinishSound() {
  if (have_frame_ && !outcome_.error) {
    if (auto w = sound_->Finish(newest_frame_us_, to_file_); !w) {
      outcome_.error = Fail("recording stopped: " + w.error().message, w.error().cause);
      outcome_.error_ended_it = false;
    }
  }
  if (!sound_->Live()) outcome_.sound_lost = true;
  if (outcome_.sound_lost)
    outcome_.sound_problem =
        "sound lost during the recording" + (sound_->Problem().empty() ? std::string() : ": " + sound_->Problem());
}

}  // namespace cap
