// What the frame path needs of whatever shows it: a picture and how a
// recording is going. The capture window is one; the session and the
// recorder know only this, and no widget or string of the user's language.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/core/frame.h"

namespace cap {

// A recording's state, in numbers: the view puts it in words.
struct RecordingProgress {
  std::int64_t elapsed_us = 0;  // since the recording started
  std::uint64_t written = 0;    // frames in the file
  std::uint64_t lost = 0;       // frames lost on the way, whatever the cause
  std::uint64_t lost_to_disk = 0;  // of those, left out as the disk fell behind
  // Frames were left out lately because the disk cannot keep up.
  bool disk_behind = false;
  // Stopped: the frames still queued are being written out.
  bool finishing = false;
  // The rate the camera really delivers, when clearly below the one it
  // announced; none while it keeps its word.
  std::optional<double> real_fps;
  // The sound's level in dBFS for a meter (falling back slowly); none for a
  // recording without sound.
  std::optional<double> sound_db;
  bool sound_lost = false;  // the recording had sound and lost it
  // The camera has sent nothing for a while, without an error.
  bool stalled = false;
};

class FrameView {
 public:
  virtual ~FrameView() = default;
  // The area pictures are shown in, so they can be decoded at about that size.
  virtual Size ViewSize() const = 0;
  // Shows `picture` and paints it before returning, so a burst of grabs is
  // seen live although the program's own event loop does not turn.
  virtual void ShowPicture(const LivePicture& picture) = 0;
  // A recording's progress, in one call; painted before returning.
  virtual void ShowProgress(const RecordingProgress& progress) = 0;
};

}  // namespace cap
