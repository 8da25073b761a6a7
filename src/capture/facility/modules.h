// The program's own modules (the AVI writer): where they are, and loading
// them.
#pragma once

#include <string>

#include "unique_fd.h"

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

// dlopen of the opened file; null with `error` set when it cannot be loaded.
void* LoadModuleFile(const ModuleFile& file, std::string* error);

}  // namespace cap
