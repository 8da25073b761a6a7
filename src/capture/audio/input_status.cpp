#include "capture/audio/input_status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cap {

void InputStatus::Running() {
  {
    std::lock_guard lock(m_);
    if (state_ != SoundState::Connecting) return;
    state_ = SoundState::Running;
  }
  cv_.notify_all();
}

void InputStatus::Fail(const std::string& why) {
  {
    std::lock_guard lock(m_);
    if (state_ == SoundState::Failed) return;
    state_ = SoundState::Failed;
    problem_ = why;
  }
  cv_.notify_all();
}

bool InputStatus::WaitRunning(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, timeout, [&] { return state_ != SoundState::Connecting; });
  return state_ == SoundState::Running;
}

SoundState InputStatus::State() const {
  std::lock_guard lock(m_);
  return state_;
}

std::string InputStatus::Problem() const {
  std::lock_guard lock(m_);
  return problem_;
}

void InputStatus::Heard(const void* samples, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(samples);
  int peak = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + i * sizeof sample, sizeof sample);
    peak = std::max(peak, std::abs(int(sample)));
  }
  const float level = float(peak) / 32768.0f;
  float seen = peak_.load();
  while (level > seen && !peak_.compare_exchange_weak(seen, level)) {
  }
}

}  // namespace cap
