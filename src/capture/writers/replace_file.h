// Puts a whole new file in place of `path`, or leaves whatever was there
// untouched: written beside it under a temporary name, synced, then renamed.
// A symlink is followed and the file it names is replaced, keeping its mode
// (and owner and group where this process may set them); an existing file
// this user may not write is refused.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/core/result.h"

namespace cap {

// The new contents are the pieces in order (gathered, not copied together).
Result<void> ReplaceFile(const std::string& path, std::vector<iovec> pieces);

}  // namespace cap
