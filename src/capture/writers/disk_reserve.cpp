#include "capture/writers/disk_reserve.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cap {
namespace {
// Claimed in steps so that the common case costs one call every few seconds.
constexpr std::int64_t kStep = 8 << 20;
}  // namespace

Result<void> DiskReserve::Ensure(std::int64_t end) {
  if (end <= claimed_) return {};
  if (fallocate_works_) {
    // KEEP_SIZE: the blocks are ours but the file does not look longer, so a
    // reader of a half-written file never sees zeros as data.
    for (std::int64_t want : {end - claimed_ + kStep, end - claimed_}) {
      if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, claimed_, want) == 0) {
        claimed_ += want;
        return {};
      }
      if (errno == EOPNOTSUPP || errno == ENOSYS) break;
      if (errno != ENOSPC && errno != EDQUOT && errno != EFBIG)
        return Fail(std::string("cannot reserve disk space: ") + std::strerror(errno),
                    CauseOfErrno(errno));
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS)
      return Fail(std::string("disk full: ") + std::strerror(errno), Cause::DiskFull);
    fallocate_works_ = false;
  }
  // Without fallocate the best we can do is look at the free space.
  struct statvfs vfs{};
  if (::fstatvfs(fd_, &vfs) != 0)
    return Fail(std::string("cannot check free space: ") + std::strerror(errno), CauseOfErrno(errno));
  off_t size = ::lseek(fd_, 0, SEEK_END);
  const std::int64_t free_bytes = std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize);
  if (size >= 0 && end - size > free_bytes)
    return Fail(std::string("disk full: ") + std::strerror(ENOSPC), Cause::DiskFull);
  return {};
}

void DiskReserve::Release(std::int64_t size) {
  if (!fallocate_works_ || claimed_ <= size) return;
  // Shrinking drops every block past the new end, including the claimed
  // ones; truncating to the same size would not.
  if (::ftruncate(fd_, size + 1) == 0) (void)!::ftruncate(fd_, size);
  claimed_ = size;
}

}  // namespace cap
