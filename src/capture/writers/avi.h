// MJPEG AVI recordings from camera frames, written so that the file on disk
// is playable at every moment: after a crash, a full disk or a kill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame.h"
#include "result.h"
#include "sound_format.h"

namespace cap {

class AviWriter {
 public:
  // MJPEG video (fourcc MJPG) at the stream's size and frame rate, muxed by
  // libavformat's avi muxer (past 1 GiB the file goes on as OpenDML).
  // With `sound`, a second stream of 16-bit PCM follows the video; without
  // it the file holds the video stream alone, so that no player shows a
  // sound track with nothing in it.
  // Error when the file cannot be created; nothing is left behind then.
  static Result<std::unique_ptr<AviWriter>> Create(const std::string& path, const StreamFormat& fmt,
                                                   const SoundFormat* sound = nullptr);

  // MJPEG frames go in as the camera made them; YUYV frames are compressed.
  // A frame's place in time is (sequence - first sequence): periods with no
  // frame are filled with empty chunks (players repeat the previous picture)
  // and counted as dropped, so the video is as long as the time it covers.
  // A frame whose sequence is not after the previous one is left out and
  // counted as dropped. Error for a frame that does not fit the stream, for
  // a disk that is full (the file stays complete up to the previous frame)
  // and after a failed write.
  Result<void> Write(const RawFrame& frame);

  // Appends `count` sample frames (channels interleaved) to the sound
  // stream, right after the sound already written: AVI sound has no
  // timestamps, so the caller keeps it continuous (silence for gaps). The
  // chunk lands between the video frames written before and after it.
  // Error without a sound stream, and as Write for a full disk or after a
  // failed write.
  Result<void> WriteSound(const std::int16_t* samples, std::size_t count);

  // Writes the index and closes. Idempotent: later calls return the first
  // result. After a failed Write the file is closed as far as it is good.
  Result<void> Finish();

  std::uint64_t FramesWritten() const;
  std::uint64_t FramesDropped() const;
  std::uint64_t SoundFramesWritten() const;

  ~AviWriter();  // finishes if not finished
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

 private:
  struct State;
  explicit AviWriter(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace cap
