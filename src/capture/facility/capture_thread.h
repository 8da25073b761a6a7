// The camera's side of a recording: takes each frame as the camera delivers
// it, stamps nothing new (the driver did) and hands it on, never waiting for
// the disk or the screen, so the camera always has its buffers back in time.
// Its only contact with the rest of the recording is its queues.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "capture/facility/recorder.h"
#include "capture/facility/recording_items.h"

namespace cap {

class CaptureThread {
 public:
  // What the camera did over the whole recording; read once it has ended.
  struct Outcome {
    bool camera_lost = false;
    std::optional<double> real_fps;  // from the camera's own clock
    std::uint64_t left_out = 0;      // frames the queue to the disk had no room for
    std::optional<Error> fault;      // the thread itself failed (out of memory)
  };

  // Runs until `to_disk` is closed or the camera is lost; then closes it.
  CaptureThread(FrameSource& source, FrameQueue& to_disk, LiveQueue& live, SpentQueue& spent);
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // Waits for the thread to end (close `to_disk` first to end it).
  const Outcome& Join();

 private:
  void Run();
  void Capture();
  void OfferLive(const RawFrame& frame, std::optional<double> recent_fps);

  FrameSource& source_;
  FrameQueue& to_disk_;
  LiveQueue& live_;
  SpentQueue& spent_;
  Outcome outcome_;
  LiveFrame live_spare_;
  std::int64_t live_at_us_ = 0;  // capture time of the newest frame offered for the eye
  std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace cap
