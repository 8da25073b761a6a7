// Pieces of the capture facility that bring heavy libraries (the codecs, the
// sound client, the PipeWire client) are shared modules, loaded the first
// time they are needed, so that start-up waits for none of them. This is
// where they are and how they are loaded.
#pragma once

#include <string>

#include "capture/core/unique_fd.h"

namespace cap {

// The directory the modules were installed to when this executable is the
// installed one, the build tree's module directory when it runs from the
// tree it was built in, and empty anywhere else: a module is never looked
// for in the current folder, beside a copied executable or in any other
// place a user may write to.
std::string ModuleDir();

// A module's file, opened when the program starts (a namespace-scope
// ModuleFile) and loaded through that descriptor when first needed: a
// package removed or upgraded while the program runs leaves it the very
// module it started with, while what the module links stays out of
// start-up.
struct ModuleFile {
  std::string place;
  UniqueFd fd;
  std::string error;
};
ModuleFile OpenModuleFile(const char* name);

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
  friend const Module& LoadModule(const ModuleFile& file);
  void* handle_ = nullptr;
  std::string place_;
  std::string problem_;
};

// `file` loaded, once, and kept for the rest of the process: objects a
// module made run its code until they are gone, which may be at exit. Safe
// from any thread.
const Module& LoadModule(const ModuleFile& file);

}  // namespace cap
