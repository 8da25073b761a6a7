#include "event_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "libc_next.h"

namespace webcam {

EventLog::EventLog(const std::string& path) {
  if (!path.empty()) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

EventLog::~EventLog() {
  if (fd_ >= 0) libc::Close(fd_);
}

void EventLog::Line(const std::string& text) {
  if (fd_ < 0) return;
  const std::string line = text + "\n";
  std::lock_guard lock(mutex_);
  // One write per line: a reader never sees half of one.
  (void)!::write(fd_, line.data(), line.size());
}

std::int64_t MonotonicUs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

}  // namespace webcam
