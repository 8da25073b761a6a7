#include "module_loader.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <mutex>

namespace cap {
namespace {

std::string RealPath(const char* path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path, nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

bool Within(const std::string& path, const std::string& dir) {
  return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

}  // namespace

std::string ModuleDir() {
  // A program built here and run from its build tree uses the modules built
  // with it; any other copy only the configured folder.
  static const std::string dir = [] {
    const std::string build = RealPath(BROVELTA_BUILD_DIR);
    return Within(RealPath("/proc/self/exe"), build) ? std::string(BROVELTA_BUILD_MODULE_DIR)
                                                      : std::string(BROVELTA_MODULE_DIR);
  }();
  return dir;
}

void* Module::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

std::string Module::Problem(const char* name) const {
  if (!handle_) return problem_;
  return path_ + ": no " + name;
}

const Module& LoadModule(const char* file_name) {
  static std::mutex mutex;
  static std::map<std::string, Module> loaded;
  const std::lock_guard lock(mutex);
  auto [it, added] = loaded.try_emplace(file_name);
  Module& m = it->second;
  if (added) {
    m.path_ = ModuleDir() + "/" + file_name;
    m.handle_ = dlopen(m.path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m.handle_) m.problem_ = dlerror();
  }
  return m;
}

}  // namespace cap
