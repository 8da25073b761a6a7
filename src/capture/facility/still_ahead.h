// The current frame decoded in full for a bitmap, made ahead on a thread of
// its own: the exact decode of a 4K JPEG takes longer than writing the file,
// and done after the user has chosen a name it doubles the wait. Each frame
// asked for carries a serial number; a picture is handed out only for the
// serial it was made from, so a frame replaced meanwhile is never saved as
// the one before.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "capture/core/frame.h"
#include "capture/core/result.h"

namespace cap {

class StillAhead {
 public:
  StillAhead() = default;
  StillAhead(const StillAhead&) = delete;
  StillAhead& operator=(const StillAhead&) = delete;
  // A decode under way is finished, then the thread is joined.
  ~StillAhead() = default;

  // Starts decoding a copy of `frame`, numbered `serial` (never 0), in place
  // of whatever was asked for before; nothing when `serial` is that one.
  void Start(const RawFrame& frame, std::uint64_t serial);
  // The picture of frame `serial`, waiting while it is being made; nothing
  // when that frame was not the last one asked for.
  std::optional<Result<const Image*>> Await(std::uint64_t serial);
  // Forgets the frame asked for and frees its picture.
  void Drop();

 private:
  void Run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any changed_;
  RawFrame frame_;               // asked for, not yet taken by the thread
  bool pending_ = false;
  std::uint64_t wanted_ = 0;     // the serial a picture is wanted for; 0 none
  std::uint64_t made_ = 0;       // the serial `picture_` / `outcome_` belong to
  Image picture_;
  Result<void> outcome_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace cap
