// The recording's file, as the recorder sees it. The AVI writer and the
// codec libraries behind it are loaded on first use: they bring a hundred
// shared libraries that a program only showing pictures should not wait for
// at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame.h"
#include "result.h"
#include "sound_format.h"
#include "sound_input.h"

namespace cap {

class VideoFile {
 public:
  virtual ~VideoFile() = default;
  virtual Result<void> Write(const RawFrame& frame) = 0;
  // Sample frames for the sound stream, when the file was opened with one.
  virtual Result<void> WriteSound(const std::int16_t* samples, std::size_t count) = 0;
  virtual Result<void> Finish() = 0;
  virtual std::uint64_t FramesWritten() const = 0;
  virtual std::uint64_t FramesDropped() const = 0;
};

// The entry point the writer module exports, by this name. `sound` is null
// for a recording without sound.
extern "C" typedef VideoFile* (*OpenVideoFileFn)(const char* path, const StreamFormat* format,
                                                const SoundFormat* sound, std::string* error);
#define BROVELTA_OPEN_VIDEO_FILE "brovelta_open_video_file"

Result<std::unique_ptr<VideoFile>> OpenVideoFile(const std::string& path, const StreamFormat& format,
                                                 const SoundFormat* sound = nullptr);
// The sound input from the same module, already connecting; `source` empty
// for the server's default.
Result<std::unique_ptr<SoundInput>> OpenSoundInput(const std::string& source);

}  // namespace cap
