// The disk's side of a recording: takes the frames from the queue at the
// pace the disk allows and puts them, with the sound between them, into the
// file; finishes the file once the queue is closed and empty, or at the
// first write that fails. Its only contact with the rest of the recording is
// its queues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "capture/audio/sound_track.h"
#include "capture/core/video_file.h"
#include "capture/facility/recording_items.h"

namespace cap {

class WriterThread {
 public:
  // How the file ended; read once the thread has ended.
  struct Outcome {
    std::optional<Error> error;
    // The error came while frames were still coming: it ended the recording.
    // One after the frames had stopped (the camera lost) only finished it.
    bool error_ended_it = false;
    Losses lost;
    RawFrame last;  // the newest frame that went into the file
    bool sound_lost = false;
    std::string sound_problem;
  };

  // Every `frame_period_us` of the stream a frame; `sound` may be null.
  WriterThread(VideoFile& file, SoundTrack* sound, std::int64_t frame_period_us, FrameQueue& frames,
               SpentQueue& spent, ReportQueue& reports);
  ~WriterThread();
  WriterThread(const WriterThread&) = delete;
  WriterThread& operator=(const WriterThread&) = delete;

  // Waits for the thread to end (it ends once `frames` is closed and empty).
  Outcome& Join();

 private:
  void Run();
  void WriteAll();
  bool Keep(CapturedFrame& item);
  bool PumpSound();
  void Report(bool done);
  void Stop(const Error& why);
  void FinishSound();

  VideoFile& file_;
  SoundTrack* const sound_;
  const std::int64_t frame_period_us_;
  FrameQueue& frames_;
  SpentQueue& spent_;
  ReportQueue& reports_;
  const SoundTrack::Sink to_file_ = [this](const std::int16_t* samples, std::size_t count) {
    return file_.WriteSound(samples, count);
  };

  Outcome outcome_;
  WriterReport pending_;  // what the window has not been told yet
  bool have_frame_ = false;
  std::int64_t newest_frame_us_ = 0;  // capture time of the newest frame in the file
  std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace cap
