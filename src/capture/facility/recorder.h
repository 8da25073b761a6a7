// Records frames into a file, on the one monotonic clock and nothing else:
// no window system. It runs inside the WM_CAP_SEQUENCE send; whoever answers
// the stop request keeps the caller's window alive meanwhile (the capture
// window pumps its events there), and the request (Esc, a mouse click or a
// request to close the window) ends the recording. It knows the frames'
// source, the file, a view and the stop request, not who they are.
//
// Three paces, kept apart: the camera's frames are taken on a thread of
// their own (capture_thread.h) and queued for the disk, whose thread
// (writer_thread.h) writes them as fast as it can; the caller's thread shows
// the newest frame now and then and answers the user. A disk that stalls
// costs no frame while the queue has room; past that, frames are left out
// and told as the disk's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/core/camera.h"
#include "capture/core/frame.h"
#include "capture/facility/frame_view.h"
#include "capture/core/result.h"
#include "capture/audio/sound_track.h"
#include "capture/core/video_file.h"

namespace cap {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next good frame; Lost once the camera is gone.
  virtual NextStatus NextFrame(RawFrame& out, std::chrono::milliseconds timeout) = 0;
  // Shows `frame` live in the view.
  virtual void ShowLive(const RawFrame& frame) = 0;
  // Frames the camera sent broken so far (skipped, never handed out).
  virtual std::uint64_t Broken() const = 0;
};

// Whether the user has asked the recording to stop. Asked between frames,
// many times a second: the place to let the caller's events run.
class StopRequest {
 public:
  virtual ~StopRequest() = default;
  virtual bool StopRequested() = 0;
};

struct RecordingResult {
  std::uint64_t written = 0;
  std::uint64_t dropped = 0;          // frames lost, whatever the cause
  std::uint64_t dropped_by_disk = 0;  // of those, left out as the disk fell behind
  std::size_t queue_peak_bytes = 0;   // the most the queue to the disk held
  std::optional<Error> error;  // why it did not complete; none = ended by the user
  bool complete() const { return !error; }
  // Why there is no sound, or not all through; for stderr. Not a failure of
  // the recording: the video is whole either way.
  std::string sound_problem;
  bool sound_lost = false;  // the sound stopped during the recording
  // The rate the camera really delivered over the recording, when clearly
  // below the one it announced.
  std::optional<double> real_fps;
};

// Until `stop` says so, the camera is lost or the file fails; after a stop
// what is queued is written out before it returns. `last` gets the
// last frame that went into the file (its data stays empty when none did).
// Frames are placed by their capture times, which every driver hands over
// on the monotonic clock (a camera clock that leaps is moved back onto it
// there), so the recording goes on in step. `source` is asked for frames on
// the capture thread, shown on the caller's. `announced` is the rate the camera said it delivers; the
// view is told the real one when it is clearly lower. With `sound`, its
// sound goes into the file's sound stream alongside, from the first frame
// to the end of the last.
//
// The queue to the disk holds at most `queue` of the stream; a frame that
// finds it full is left out.
struct QueueLimits {
  // Five seconds of frames, and no more than 256 MiB, which an ordinary
  // machine spares without swapping: a disk that stalls for a second or two
  // (a USB stick, an SD card, a network share, the kernel flushing dirty
  // pages) costs no frame, with room to catch up before the next stall. No
  // more: a stop on a disk slower than the stream writes out what is queued
  // first, and that should take seconds, not minutes. 1080p MJPEG fills the
  // time first (some 50 MiB), 4K MJPEG (up to 1.7 MiB a frame) the memory.
  double seconds = 5;
  std::size_t bytes = std::size_t(256) << 20;
};
RecordingResult Record(FrameSource& source, VideoFile& file, FrameView& view, StopRequest& stop,
                       RawFrame& last, FrameRate announced, SoundTrack* sound = nullptr,
                       const QueueLimits& queue = {});

}  // namespace cap
