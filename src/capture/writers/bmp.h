// Windows bitmap files (24-bit, uncompressed, bottom-up) from a decoded picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "result.h"

namespace cap {

// The whole file in memory; empty when the picture is empty or too large
// for the format's 32-bit sizes.
std::vector<std::uint8_t> EncodeBmp(const Image& img);

// Replaces `path` only with a complete new file; on failure whatever was
// there before is left as it was and the Error names the path and the cause.
Result<void> SaveBmp(const std::string& path, const Image& img);

}  // namespace cap
