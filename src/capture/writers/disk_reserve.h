// Keeps file-system space claimed ahead of what a growing file has written,
// so that the closing index always fits even when the disk is full.
#pragma once

#include <cstdint>

#include "capture/core/result.h"

namespace cap {

class DiskReserve {
 public:
  explicit DiskReserve(int fd) : fd_(fd) {}
  // Makes sure writes up to byte `end` cannot fail for lack of space.
  // Error (ENOSPC and the like) when the room is not there; the file is
  // unchanged then.
  Result<void> Ensure(std::int64_t end);
  // Gives back the claimed space past the file's `size`.
  void Release(std::int64_t size);

 private:
  int fd_;
  std::int64_t claimed_ = 0;
  bool fallocate_works_ = true;
};

}  // namespace cap
