// The sound of one recording, as the recorder drives it: the input chosen by
// BROVELTA_AUDIO, its blocks laid end to end from the first frame on and
// handed to the file, and what the status line says about it.
//
// BROVELTA_AUDIO:
//   unset, empty or "auto"  the sound server's default source, when a server
//                           answers; otherwise the recording has no sound
//   "none"                  never any sound
//   anything else           the name of a source (pactl list short sources)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/core/capture_clock.h"
#include "capture/core/result.h"
#include "capture/core/sound_input.h"
#include "capture/audio/sound_timeline.h"

namespace cap {

struct SoundSetting {
  bool off = false;
  std::string source;  // empty: the default source
};
SoundSetting ParseSoundSetting(const char* value);

class SoundTrack {
 public:
  // Takes sample frames for the file, channels interleaved.
  using Sink = std::function<Result<void>(const std::int16_t* samples, std::size_t count)>;

  // `input` is already connecting; WaitReady gives it a bounded time. The
  // frames recorded alongside come every `frame_period_us`.
  SoundTrack(std::unique_ptr<SoundInput> input, std::int64_t frame_period_us)
      : input_(std::move(input)), frame_period_us_(frame_period_us) {}

  // The format to record, or nothing: the recording then has no sound, and
  // Problem() says why.
  std::optional<SoundFormat> WaitReady(std::chrono::milliseconds timeout);

  // The capture time of the recording's first frame: sound starts there.
  void Start(std::int64_t first_frame_us);
  // Lays what has come in since the last call into the stream and hands
  // `sink` what lies up to the end of the newest frame in the file (captured
  // at `newest_frame_us`): the sound never runs ahead of the picture. A
  // source that has gone quiet is covered with silence up to a little before
  // now, so the file keeps both streams side by side.
  Result<void> Pump(std::int64_t newest_frame_us, const Sink& sink);
  // After the last frame (captured at `last_frame_us`): waits a moment for
  // the sound up to its end, then pads or cuts to it, so that sound and
  // picture are equally long.
  Result<void> Finish(std::int64_t last_frame_us, const Sink& sink);

  // Running and delivering.
  bool Live() const;
  // The loudest sample since the last call, 0 .. 1.
  float TakeLevel() { return input_->TakePeak(); }
  std::string Problem() const;

 private:
  void Collect(bool all = false);
  Result<void> Flush(std::int64_t until_us, const Sink& sink);

  std::unique_ptr<SoundInput> input_;
  std::int64_t frame_period_us_;
  std::optional<SoundTimeline> timeline_;
  SoundFormat format_;
  std::vector<SoundBlock> blocks_;
  std::int64_t last_block_at_us_ = 0;  // when a block last came in, monotonic
  bool started_ = false;
};

}  // namespace cap
