// Parts of the capture facility that bring heavy libraries (the codecs, the
// sound client, the PipeWire client) are shared modules, loaded the first
// time they are needed, so that start-up waits for none of them.
#pragma once

#include <string>

namespace cap {

// The folder every module is loaded from.
std::string ModuleDir();

class Module {
 public:
  // The address `name` has in the module; null when the module did not load
  // or lacks it.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  // Why Symbol(name) is null: the module did not load, or lacks `name`.
  std::string Problem(const char* name) const;

 private:
  friend const Module& LoadModule(const char* file_name);
  void* handle_ = nullptr;
  std::string path_;
  std::string problem_;
};

// Loaded once and kept for the rest of the process: objects a module made
// run its code until they are gone, which may be at exit. Safe from any
// thread.
const Module& LoadModule(const char* file_name);

}  // namespace cap
