// What a sound input tells the recorder about itself, as its server's
// thread learns it: whether it runs, why it failed, when sound last came in
// and how loud it was.
// Shared by the libpulse and the PipeWire input.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "capture/core/sound_input.h"

namespace cap {

class InputStatus {
 public:
  // Connecting becomes Running once; nothing leaves Failed, and the first
  // reason given stays.
  void Running();
  void Fail(const std::string& why);
  // Whether it runs, waiting at most `timeout` while it is connecting.
  bool WaitRunning(std::chrono::milliseconds timeout);
  SoundState State() const;
  std::string Problem() const;

  // Keeps the loudest of `count` 16-bit samples for the meter. They need
  // not be aligned.
  void Heard(const void* samples, std::size_t count);
  // Sound came in from the server at `at_us` (monotonic), timed or not.
  void CameIn(std::int64_t at_us) { heard_us_.store(at_us); }
  std::int64_t HeardUs() const { return heard_us_.load(); }
  // The loudest sample since the last call, 0 .. 1.
  float TakePeak() { return peak_.exchange(0.0f); }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  SoundState state_ = SoundState::Connecting;
  std::string problem_;
  std::atomic<float> peak_{0.0f};
  std::atomic<std::int64_t> heard_us_{0};
};

}  // namespace cap
