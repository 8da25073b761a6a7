// The recording's file, as the facility sees it. The writer and the codec
// libraries behind it are in the recording module (modules/), loaded on
// first use: they bring a hundred shared libraries that a program only
// showing pictures should not wait for at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/core/frame.h"
#include "capture/core/result.h"
#include "capture/core/sound_format.h"

namespace cap {

// Everything a file needs to know before its first frame. Kept a struct of
// its own so that further streams (sound) can join the video one without
// changing the module's entry point.
struct RecordingFormat {
  StreamFormat video;
  // None: the video stream alone, with no empty sound stream for players to
  // show.
  std::optional<SoundFormat> sound;
};

class VideoFile {
 public:
  virtual ~VideoFile() = default;
  // Before the first frame: the camera sent `frames` broken ones since the
  // recording started, so the first good frame goes that many slots in and
  // they count as lost, as broken frames do later on.
  virtual void LeadIn(std::uint64_t frames) = 0;
  virtual Result<void> Write(const RawFrame& frame) = 0;
  // Sample frames for the sound stream, when the file was opened with one.
  virtual Result<void> WriteSound(const std::int16_t* samples, std::size_t count) = 0;
  virtual Result<void> Finish() = 0;
  virtual std::uint64_t FramesWritten() const = 0;
  virtual std::uint64_t FramesDropped() const = 0;
};

}  // namespace cap
