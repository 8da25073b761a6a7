#include "capture/modules/modules.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace cap {
namespace {

// The executable's folder with every link resolved, so that a link to the
// installed program in a writable folder still counts as the installed one.
std::string ExecutableDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  return path.substr(0, path.rfind('/'));
}

[[maybe_unused]] bool Inside(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                         path[dir.size()] == '/');
}

}  // namespace

std::string ModuleDir() {
  const std::string exe_dir = ExecutableDir();
  if (exe_dir == BROVELTA_INSTALLED_BINDIR) return BROVELTA_INSTALLED_MODULE_DIR;
#ifdef BROVELTA_BUILD_DIR
  // The tests' executables live in subfolders of the build tree.
  if (Inside(exe_dir, BROVELTA_BUILD_DIR)) return BROVELTA_BUILD_MODULE_DIR;
#endif
  return {};
}

ModuleFile OpenModuleFile(const char* name) {
  ModuleFile f;
  const std::string dir = ModuleDir();
  if (dir.empty()) {
    f.error = "no module folder for a program run from outside its install or build tree";
    return f;
  }
  f.place = dir + "/" + name;
  f.fd = UniqueFd(open(f.place.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.fd) f.error = f.place + ": " + std::strerror(errno);
  return f;
}

void* Module::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

std::string Module::Problem(const char* name) const {
  if (!handle_) return problem_;
  return place_ + ": no " + name;
}

const Module& LoadModule(const ModuleFile& file) {
  static std::mutex mutex;
  static std::map<const ModuleFile*, Module> loaded;
  const std::lock_guard lock(mutex);
  auto [it, added] = loaded.try_emplace(&file);
  Module& m = it->second;
  if (!added) return m;
  m.place_ = file.place;
  if (!file.fd) {
    m.problem_ = file.error;
    return m;
  }
  const std::string through = "/proc/self/fd/" + std::to_string(file.fd.get());
  m.handle_ = dlopen(through.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle_) m.problem_ = file.place + ": " + dlerror();
  return m;
}

}  // namespace cap
