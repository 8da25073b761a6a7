// The camera's own account, one line per frame made and per ioctl it
// refused, for tests to judge what the program did with its frames.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace webcam {

class EventLog {
 public:
  explicit EventLog(const std::string& path);  // empty path: says nothing
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void Line(const std::string& text);

 private:
  int fd_ = -1;
  std::mutex mutex_;
};

std::int64_t MonotonicUs();

}  // namespace webcam
