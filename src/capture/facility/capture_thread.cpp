#include "capture/facility/capture_thread.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "capture/facility/rate_meter.h"

namespace cap {
namespace {

// A camera that sends nothing is asked again this often, so that a stop is
// seen soon without a frame to wake up for.
constexpr std::chrono::milliseconds kFrameWait{50};
// The eye is offered a frame at most this often: more than a screen shows
// of a recording, and a copy of every frame of a raw camera would cost more
// than it gives.
constexpr std::int64_t kLiveEveryUs = 33'000;

}  // namespace

CaptureThread::CaptureThread(FrameSource& source, FrameQueue& to_disk, LiveQueue& live, SpentQueue& spent)
    : source_(source), to_disk_(to_disk), live_(live), spent_(spent), thread_([this] { Run(); }) {}

CaptureThread::~CaptureThread() {
  to_disk_.Close();
  Join();
}

const CaptureThread::Outcome& CaptureThread::Join() {
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

void CaptureThread::OfferLive(const RawFrame& frame, std::optional<double> recent_fps) {
  if (frame.timestamp_us - live_at_us_ < kLiveEveryUs) return;
  live_at_us_ = frame.timestamp_us;
  RawFrame& copy = live_spare_.frame;
  copy.pixel = frame.pixel;
  copy.size = frame.size;
  copy.sequence = frame.sequence;
  copy.timestamp_us = frame.timestamp_us;
  copy.checked = frame.checked;
  copy.data.assign(frame.data.begin(), frame.data.end());
  live_spare_.recent_fps = recent_fps;
  live_spare_.left_out = outcome_.left_out;
  if (auto displaced = live_.PushReplacing(std::move(live_spare_))) live_spare_ = std::move(*displaced);
}

// Nothing may unwind out of a thread: the recording ends with the reason.
void CaptureThread::Run() {
  try {
    Capture();
  } catch (const std::exception& e) {
    outcome_.fault = Fail(std::string("frames could not be taken: ") + e.what());
  }
  to_disk_.Close();
}

void CaptureThread::Capture() {
  RateMeter rate;
  // Broken frames are counted by the camera; those since the last frame
  // queued go with the next one, which is placed after them. Those before
  // the first good frame of the recording are counted just the same.
  std::uint64_t broken_seen = source_.Broken();
  CapturedFrame next;
  while (!to_disk_.Closed()) {
    if (next.frame.data.capacity() == 0)
      if (auto buffer = spent_.TryPop()) next.frame = std::move(*buffer);
    const NextStatus status = source_.NextFrame(next.frame, kFrameWait);
    const std::uint64_t broken = source_.Broken();
    next.broken_before += broken - broken_seen;
    broken_seen = broken;
    if (status == NextStatus::Lost) {
      outcome_.camera_lost = true;
      break;
    }
    if (status != NextStatus::Ok) continue;
    rate.Add(next.frame);
    OfferLive(next.frame, rate.Recent());
    if (to_disk_.TryPush(next)) {
      next = CapturedFrame{};
      continue;
    }
    if (to_disk_.Closed()) break;
    // No room: the disk is behind. The frame's slot stays empty, as for any
    // frame lost, and its buffer takes the next one.
    ++next.left_out_before;
    ++outcome_.left_out;
  }
  outcome_.real_fps = rate.Overall();
}

}  // namespace cap
