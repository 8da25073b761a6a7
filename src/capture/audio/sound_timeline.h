// Lays timestamped blocks of sound end to end into the one continuous PCM
// stream an AVI holds. AVI sound carries no timestamps: a sample's place in
// time is its index, so every gap must be filled and every overlap cut, or
// everything after it drifts away from the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/core/sound_format.h"
#include "capture/core/sound_input.h"

namespace cap {

class SoundTimeline {
 public:
  explicit SoundTimeline(SoundFormat format) : format_(format) {}

  // The capture time that becomes sample 0: the recording's first frame.
  void Start(std::int64_t zero_us) { zero_us_ = zero_us; }

  // Places `count` sample frames whose first was captured at `capture_us`.
  // What lies before the start or over sound already placed is cut; a gap
  // before it is filled with silence. Small disagreements (the jitter of the
  // server's latency figures) are averaged first so that steady sound is not
  // chopped up by them. A block that disagrees by much waits for the next:
  // it goes at its own time when that one confirms it, else where the
  // sample count puts it, so that one wrong figure moves nothing.
  void Place(std::int64_t capture_us, const std::int16_t* samples, std::size_t count);

  // Lays a block still waiting for confirmation where the sample count puts
  // it (the input has ended or gone quiet: nothing will confirm it).
  void Settle();

  // Silence up to the capture time `until_us`, for a source that has gone
  // quiet: the stream must keep pace with the picture.
  void FillTo(std::int64_t until_us);
  // Drops what is placed beyond `until_us`, as far as it is still pending.
  void CutAt(std::int64_t until_us);

  // Sample frames placed and not yet taken, channels interleaved.
  const std::vector<std::int16_t>& Pending() const { return pending_; }
  // How many pending sample frames lie before the capture time `until_us`.
  std::size_t PendingBefore(std::int64_t until_us) const;
  // Removes the first `frames` pending sample frames (they were taken).
  void Consume(std::size_t frames);

  // Sample frames placed since the start, pending ones included.
  std::uint64_t Position() const { return position_; }
  // The capture time the next sample frame stands for.
  std::int64_t EndUs() const;
  std::uint64_t SilenceFrames() const { return silence_; }
  std::uint64_t CutFrames() const { return cut_; }

 private:
  std::int64_t FrameAt(std::int64_t capture_us) const;
  void Silence(std::uint64_t frames);
  // Places a block at its capture time, or where the sample count puts it
  // when its time is not to be trusted.
  void Lay(std::int64_t capture_us, const std::int16_t* samples, std::size_t count, bool trust_time);

  SoundFormat format_;
  std::int64_t zero_us_ = 0;
  std::uint64_t position_ = 0;
  std::vector<std::int16_t> pending_;
  bool placed_any_ = false;
  double drift_ = 0;  // averaged disagreement, in sample frames
  // A block whose time disagrees with the sample count by much, waiting for
  // the next block to confirm or refute it.
  std::optional<SoundBlock> held_;
  std::uint64_t silence_ = 0, cut_ = 0;
};

}  // namespace cap
