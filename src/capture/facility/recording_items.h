// What the threads of one recording hand each other through their queues:
// the camera's frames on their way to the disk, the newest one for the eye,
// spent buffers on their way back, and how the file is doing.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/core/frame.h"
#include "capture/core/result.h"
#include "capture/facility/bounded_queue.h"

namespace cap {

// A frame on its way to the file, and what was lost on the way since the
// one before it: frames the camera sent broken, and frames left out because
// the queue to the disk was full.
struct CapturedFrame {
  RawFrame frame;
  std::uint64_t broken_before = 0;
  std::uint64_t left_out_before = 0;
};

// The newest frame for the live picture, with what the capture side alone
// knows: the camera's real rate and the frames the disk cost so far.
struct LiveFrame {
  RawFrame frame;
  std::optional<double> recent_fps;
  std::uint64_t left_out = 0;
};

// Frames lost, by cause.
struct Losses {
  std::uint64_t camera = 0;  // the camera's own count skipped them (no buffer free, a hiccup)
  std::uint64_t broken = 0;  // the camera sent them broken (cut short, zeros, garbage)
  std::uint64_t disk = 0;    // left out: the disk could not keep up
  std::uint64_t other = 0;   // found their place in the file taken
  std::uint64_t total() const { return camera + broken + disk + other; }
};

// How the file is doing, from the writer, after each frame and at the end.
struct WriterReport {
  std::uint64_t written = 0;
  Losses lost;
  float sound_peak = 0;    // the loudest sample since the last report, 0 .. 1
  bool sound_live = false;  // the recording has sound, and it still comes in
  bool done = false;  // the file is finished (or failed): the last report
};

using FrameQueue = BoundedQueue<CapturedFrame>;
using LiveQueue = BoundedQueue<LiveFrame>;
using SpentQueue = BoundedQueue<RawFrame>;
using ReportQueue = BoundedQueue<WriterReport>;

}  // namespace cap
