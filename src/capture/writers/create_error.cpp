#include "capture/writers/create_error.h"

#include <sys/stat.h>

#include <cstring>

namespace cap {

Error CreateFailure(const std::string& what, const std::string& path, const std::string& created, int err) {
  std::string why = std::strerror(err);
  Cause cause = CauseOfErrno(err);
  if (err == ENOENT) {
    const auto slash = created.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : created.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      why = "the folder is there but takes no new files";
      cause = Cause::PermissionDenied;
    }
  }
  return Fail(what + " \"" + path + "\": " + why, cause);
}

}  // namespace cap
