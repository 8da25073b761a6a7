// MJPEG AVI recordings from camera frames, written so that the file on disk
// is playable at every moment from its first frame on: after a crash, a full
// disk or a kill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/core/frame.h"
#include "capture/core/result.h"
#include "capture/core/sound_format.h"

namespace cap {

class AviWriter {
 public:
  // MJPEG video (fourcc MJPG) at the stream's frame rate, muxed by
  // libavformat's avi muxer (past 1 GiB the file goes on as OpenDML). The
  // header goes to disk with the first frame, at that frame's size (a
  // JPEG's own): cameras do not always send the size they agreed to.
  // With `sound`, a second stream of 16-bit PCM follows the video; without
  // it the file holds the video stream alone, so that no player shows a
  // sound track with nothing in it.
  // Error when the file cannot be created; nothing is left behind then.
  static Result<std::unique_ptr<AviWriter>> Create(const std::string& path, const StreamFormat& fmt,
                                                   const SoundFormat* sound = nullptr);

  // JPEG frames go in as the camera made them; raw frames are compressed
  // with their own chroma subsampling. A frame goes in the slot of the
  // stream's frame grid nearest to its capture time (timestamp_us), the
  // grid counted from the first frame: slots no frame reached are empty
  // chunks (players repeat the previous picture), so the video plays as
  // long as the time it covers, however many frames a camera really
  // delivers. A frame whose slot is already taken is left out. A time that
  // leaps further ahead than any pause (kMaxGapSeconds, avi_placement.cpp)
  // or a second back is a clock that jumped: the frame goes in the next
  // slot and the grid goes on from it. FramesDropped counts the frames lost
  // on the way: holes in the camera's sequence and frames left out; not the
  // empty slots of a camera slower than it said. A frame of another size
  // than the first is left out and counted the same way. Error for a frame
  // of another pixel format or that is no picture, for a disk that is full
  // (the file stays complete up to the previous frame) and after a failed
  // write.
  Result<void> Write(const RawFrame& frame);
  // Before the first frame: `frames` the camera sent broken since the
  // recording started. The first frame goes in slot `frames`, the grid
  // starting that many periods before it, and they count as dropped.
  void LeadIn(std::uint64_t frames);

  // Appends `count` sample frames (channels interleaved) to the sound
  // stream, right after the sound already written (so after the first
  // frame, which brings the header): AVI sound has no
  // timestamps, so the caller keeps it continuous (silence for gaps). The
  // chunk lands between the video frames written before and after it.
  // Error without a sound stream, and as Write for a full disk or after a
  // failed write.
  Result<void> WriteSound(const std::int16_t* samples, std::size_t count);

  // Writes the index and closes. Idempotent: later calls return the first
  // result. After a failed Write the file is closed as far as it is good.
  // Without a single frame written the file is removed and the result is
  // an Error (Cause::NoFrames): that is no recording.
  Result<void> Finish();

  std::uint64_t FramesWritten() const;
  std::uint64_t FramesDropped() const;
  std::uint64_t SoundFramesWritten() const;

  ~AviWriter();  // finishes if not finished
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // What a recording holds while it is written; inside the writer only
  // (avi_state.h).
  struct State;

 private:
  explicit AviWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace cap
