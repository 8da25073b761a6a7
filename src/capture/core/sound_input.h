// A sound input as the recorder sees it. The ones behind it (libpulse, PipeWire) live
// in the recording module with the AVI writer, loaded when a recording
// starts, so a program that only shows pictures never loads a sound client.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/core/sound_format.h"

namespace cap {

// Sample frames (channels interleaved) and the monotonic capture time of
// the first one, on the clock of the video frames' timestamp_us.
struct SoundBlock {
  std::int64_t capture_us = 0;
  std::vector<std::int16_t> samples;
};

enum class SoundState { Connecting, Running, Failed };

class SoundInput {
 public:
  virtual ~SoundInput() = default;
  // Waits at most `timeout` for the input to run. The format it delivers,
  // or nothing when it failed or is not running yet.
  virtual std::optional<SoundFormat> WaitReady(std::chrono::milliseconds timeout) = 0;
  // Appends the blocks captured since the last call to `out`. Never waits
  // on the sound server. A block whose time is not known yet stays for a
  // later call, unless `all`: the recording ends, and it is timed by what
  // is known now.
  virtual void Take(std::vector<SoundBlock>& out, bool all) = 0;
  // When sound last came in from the server (monotonic), timed or not.
  virtual std::int64_t HeardUs() const = 0;
  // The loudest sample since the last call, 0 .. 1.
  virtual float TakePeak() = 0;
  virtual SoundState State() const = 0;
  // Why it failed, one line for stderr.
  virtual std::string Problem() const = 0;
};

}  // namespace cap
