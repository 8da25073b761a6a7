// Windows bitmap files (24-bit, uncompressed, bottom-up) from a decoded picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/core/frame.h"
#include "capture/core/result.h"

namespace cap {

// Replaces `path` only with a complete new file; on failure whatever was
// there before is left as it was and the Error names the path and the cause.
Result<void> SaveBmp(const std::string& path, const Image& img);

}  // namespace cap
