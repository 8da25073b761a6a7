// Timed sound blocks handed from a sound server's real-time thread to the
// recording thread. Its memory is set aside once, when it is made: the
// writer neither allocates nor waits, and the two sides share nothing but
// the ring's two indices. One writer and one reader, each on a thread of
// its own.
#pragma once

#include <spa/utils/ringbuffer.h>

#include <cstdint>
#include <vector>

#include "capture/core/sound_input.h"

namespace cap {

class BlockRing {
 public:
  // Room for `capacity_frames` sample frames of `channels` 16-bit samples
  // at least, in blocks of any length.
  BlockRing(int channels, std::int64_t capacity_frames);
  BlockRing(const BlockRing&) = delete;
  BlockRing& operator=(const BlockRing&) = delete;

  // Writer. `frames` sample frames from `bytes`, which need not be aligned,
  // captured from `capture_us` on. When the reader is so far behind that
  // they do not fit, they are left out (the reader keeps what it has not
  // taken yet, and the timeline fills the gap with silence): false.
  bool Push(std::int64_t capture_us, const void* bytes, std::int64_t frames);

  // Reader. Appends every block written so far to `out`, oldest first.
  void TakeAll(std::vector<SoundBlock>& out);

 private:
  struct Header {
    std::int64_t capture_us;
    std::int64_t frames;
  };

  const std::uint32_t frame_bytes_;
  std::vector<std::uint8_t> memory_;  // a power of two long
  spa_ringbuffer ring_;
};

}  // namespace cap
