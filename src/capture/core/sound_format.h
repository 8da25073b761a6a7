// Sound as the recorder hands it to a writer: signed 16-bit little-endian
// PCM, channels interleaved. Shared by the sound input and the writers.
#pragma once

namespace cap {

struct SoundFormat {
  int rate = 48000;  // samples per second per channel
  int channels = 1;  // 1 or 2
  int BytesPerFrame() const { return channels * 2; }
  friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};

}  // namespace cap
