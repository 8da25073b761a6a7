#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "unique_fd.h"

namespace cap {
namespace {

Error Why(const std::string& what, const std::string& path, int err) {
  return Fail(what + " \"" + path + "\": " + std::strerror(err), CauseOfErrno(err));
}

// Beside the target so that rename() stays within one file system.
std::string TempNameFor(const std::string& path, std::uint32_t salt) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", salt);
  return dir + "." + base + "." + tag + ".tmp";
}

// Removes the temporary on every way out except the successful rename.
struct TempGuard {
  std::string name;
  bool armed = true;
  ~TempGuard() {
    if (armed) ::unlink(name.c_str());
  }
};

}  // namespace

Result<void> ReplaceFile(const std::string& path, std::vector<iovec> pieces) {
  if (path.empty()) return Fail("cannot save: empty file name");
  std::random_device rd;
  UniqueFd fd;
  std::string temp;
  // O_EXCL: never write through a name someone else made (or a symlink).
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = TempNameFor(path, rd());
    fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd && errno != EEXIST) return Why("cannot create a file beside", path, errno);
  }
  if (!fd) return Why("cannot create a file beside", path, EEXIST);
  TempGuard guard{temp};

  iovec* next = pieces.data();
  iovec* const end = pieces.data() + pieces.size();
  while (next != end) {
    const int count = int(std::min<std::ptrdiff_t>(end - next, IOV_MAX));
    ssize_t n = ::writev(fd.get(), next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Why("cannot write", path, errno);
    }
    if (n == 0) return Why("cannot write", path, EIO);
    // Step over what went out; a short write leaves a piece half done.
    while (next != end && std::size_t(n) >= next->iov_len) {
      n -= ssize_t(next->iov_len);
      ++next;
    }
    if (next != end) {
      next->iov_base = static_cast<char*>(next->iov_base) + n;
      next->iov_len -= std::size_t(n);
    }
  }
  // Durable before it takes the old file's name, or a crash could leave an
  // empty file where a good one was.
  if (::fsync(fd.get()) != 0) return Why("cannot write", path, errno);
  if (fd.close() != 0) return Why("cannot write", path, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return Why("cannot save", path, errno);
  guard.armed = false;
  return {};
}

}  // namespace cap
