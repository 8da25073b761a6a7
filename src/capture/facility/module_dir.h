// Where the program's own modules (the AVI writer) are loaded from.
#pragma once

#include <string>

namespace cap {

// The directory the modules were installed to when this executable is the
// installed one, the build tree's module directory when it runs from the
// tree it was built in, and empty anywhere else: a module is never looked
// for in the current folder, beside a copied executable or in any other
// place a user may write to.
std::string ModuleDir();

}  // namespace cap
