// Where the sizes and frame counts of an AVI file under construction sit, so
// that the file can be made readable at any moment, not only after the
// trailer is written: libavformat leaves them as placeholders until then.
#pragma once

#include <cstdint>

namespace cap {

struct RiffFields {
  std::int64_t riff = -1;          // the RIFF chunk being filled
  std::int64_t movi = -1;          // its LIST movi
  std::int64_t avih_frames = -1;   // dwTotalFrames (first RIFF only)
  std::int64_t strh_length = -1;   // dwLength of the video stream
  std::int64_t sound_length = -1;  // dwLength of the sound stream, if there is one
  std::int64_t dmlh_frames = -1;   // OpenDML total frames, if present
};

// Reads the header that is already in `fd` (from offset 0, `end` bytes).
// False when it is not laid out as expected.
bool FindRiffFields(int fd, std::int64_t end, RiffFields* out);

// Walks the chunks from `from` (a chunk boundary) up to `end` and returns the
// offset of a following RIFF chunk, or -1.
std::int64_t FindNextRiff(int fd, std::int64_t from, std::int64_t end);

// Sets the main header's frame count to the video entries of the first
// RIFF's idx1, once that RIFF is closed. False when there is no idx1 or on a
// write error.
bool SetFirstRiffFrames(int fd, const RiffFields& f);

// Makes the file describe exactly its chunks up to `end`, `frames` frame
// periods and `sound_frames` sound sample frames. Anything after `end` is
// ignored by readers. False on a write error.
bool PatchRiffFields(int fd, const RiffFields& f, std::int64_t end, std::uint32_t frames,
                     std::uint32_t sound_frames = 0);

}  // namespace cap
