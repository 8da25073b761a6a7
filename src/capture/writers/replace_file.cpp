#include "capture/writers/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "capture/core/unique_fd.h"
#include "capture/writers/create_error.h"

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

// The file a save really replaces: the name itself, or where its chain of
// symlinks ends (also where that names nothing yet). Replacing the link
// with a plain file would cut it from the file the user meant.
Result<std::string> FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return Why("cannot save", path, errno);
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::string link(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return Why("cannot save", path, errno);
    link.resize(std::size_t(n));
    if (link.empty()) return Why("cannot save", path, ENOENT);
    // A relative link is read from the folder that holds it.
    const auto slash = at.rfind('/');
    at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
  }
  return Why("cannot save", path, ELOOP);
}

// Removes the temporary on every way out except the successful rename.
struct TempGuard {
  std::string name;
  bool armed = true;
  ~TempGuard() {
    if (armed) ::unlink(name.c_str());
  }
};

// The file `target` names now, if any. A rename needs only the folder's
// permission; a file this user may not write is refused here, as an editor
// refuses it, and stays as it was.
Result<std::optional<struct stat>> ExistingWritable(const std::string& target, const std::string& path) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) {
    if (errno != ENOENT) return Why("cannot save", path, errno);
    return std::optional<struct stat>();
  }
  if (!S_ISREG(old.st_mode)) return Why("cannot save", path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Why("cannot save", path, errno);
  return std::optional<struct stat>(old);
}

struct TempFile {
  UniqueFd fd;
  std::string name;
};

// A new file beside `target`, with the owner and mode of the file it will
// replace. O_EXCL: never write through a name someone else made (or a
// symlink). Private until it has the old file's owner and mode.
Result<TempFile> CreateBeside(const std::string& target, const std::string& path,
                              const std::optional<struct stat>& old) {
  std::random_device rd;
  TempFile t;
  for (int attempt = 0; attempt < 16 && !t.fd; ++attempt) {
    t.name = TempNameFor(target, rd());
    t.fd = UniqueFd(::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666));
    if (!t.fd && errno != EEXIST) return CreateFailure("cannot create a file beside", path, t.name, errno);
  }
  if (!t.fd) return Why("cannot create a file beside", path, EEXIST);
  return t;
}

// Owner first: a change of owner clears the set-id bits. Whoever may not
// give the file away may still keep its group, if a member of it.
Result<void> TakeOwnerAndMode(int fd, const struct stat& old, const std::string& path) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, uid_t(-1), old.st_gid);
  if (::fchmod(fd, old.st_mode & 07777) != 0) return Why("cannot save", path, errno);
  return {};
}

// Every byte of `pieces`, however short the writes come back.
Result<void> WriteAll(int fd, std::vector<iovec>& pieces, const std::string& path) {
  iovec* next = pieces.data();
  iovec* const end = pieces.data() + pieces.size();
  while (next != end) {
    const int count = int(std::min<std::ptrdiff_t>(end - next, IOV_MAX));
    ssize_t n = ::writev(fd, next, count);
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
  return {};
}

// The file a save replaces, held open across the rename: the last name
// gone, its blocks and cached pages are freed when this closes, tens of
// milliseconds for a large picture. That happens on a thread of its own,
// after the save has returned, not while the user waits for it.
class Replaced {
 public:
  explicit Replaced(const std::string& target)
      : fd_(::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {}
  Replaced(const Replaced&) = delete;
  Replaced& operator=(const Replaced&) = delete;
  // Freed on any way out; after a failed save the file is still named and
  // nothing is freed.
  ~Replaced() {
    if (!fd_) return;
    try {
      std::thread([fd = std::move(fd_)]() mutable { fd.reset(); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: closed here, as before.
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace

Result<void> ReplaceFile(const std::string& path, std::vector<iovec> pieces) {
  if (path.empty()) return Fail("cannot save: empty file name");
  auto followed = FollowLinks(path);
  if (!followed) return followed.error();
  const std::string target = std::move(followed.value());
  auto old = ExistingWritable(target, path);
  if (!old) return old.error();

  auto temp = CreateBeside(target, path, *old);
  if (!temp) return temp.error();
  TempGuard guard{temp->name};
  std::optional<Replaced> replaced;
  if (*old) {
    if (auto r = TakeOwnerAndMode(temp->fd.get(), **old, path); !r) return r;
    replaced.emplace(target);
  }
  if (auto r = WriteAll(temp->fd.get(), pieces, path); !r) return r;
  // Durable before it takes the old file's name, or a crash could leave an
  // empty file where a good one was.
  if (::fsync(temp->fd.get()) != 0) return Why("cannot write", path, errno);
  if (temp->fd.close() != 0) return Why("cannot write", path, errno);
  if (::rename(temp->name.c_str(), target.c_str()) != 0) return Why("cannot save", path, errno);
  guard.armed = false;
  return {};
}

}  // namespace cap
