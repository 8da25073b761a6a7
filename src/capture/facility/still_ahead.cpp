#include "capture/facility/still_ahead.h"

#include <utility>

#include "capture/drivers/decode.h"

namespace cap {

void StillAhead::Start(const RawFrame& frame, std::uint64_t serial) {
  {
    const std::lock_guard lock(mutex_);
    if (wanted_ == serial) return;  // asked for already
    frame_ = frame;
    wanted_ = serial;
    pending_ = true;
  }
  // Made on first use: a session that never saves starts no thread.
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  changed_.notify_all();
}

std::optional<Result<const Image*>> StillAhead::Await(std::uint64_t serial) {
  std::unique_lock lock(mutex_);
  if (serial == 0 || wanted_ != serial) return std::nullopt;
  // Asked for and not replaced: the thread has it pending, under way or done.
  changed_.wait(lock, [&] { return made_ == serial; });
  if (!outcome_) return Result<const Image*>(outcome_.error());
  return Result<const Image*>(&picture_);
}

void StillAhead::Drop() {
  const std::lock_guard lock(mutex_);
  wanted_ = made_ = 0;
  pending_ = false;
  frame_ = RawFrame{};
  picture_ = Image{};
}

void StillAhead::Run(std::stop_token stop) {
  FrameDecoder decoder;  // this thread's own: a decoder serves one thread
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [&] { return pending_; })) {
    RawFrame frame = std::exchange(frame_, RawFrame{});
    pending_ = false;
    const std::uint64_t serial = wanted_;
    lock.unlock();
    Image picture;
    Result<void> outcome = decoder.Decode(frame, picture);
    lock.lock();
    // Kept only if nothing newer was asked for meanwhile.
    if (wanted_ == serial && !pending_) {
      std::swap(picture_, picture);
      outcome_ = std::move(outcome);
      made_ = serial;
      changed_.notify_all();
    }
    // The frame, and the picture replaced or not wanted, are freed now and
    // outside the lock: one full-size picture kept, not two.
    lock.unlock();
    frame = RawFrame{};
    picture = Image{};
    lock.lock();
  }
}

}  // namespace cap
