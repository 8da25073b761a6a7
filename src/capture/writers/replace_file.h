// Puts a whole new file in place of `path`, or leaves whatever was there
// untouched: written beside it under a temporary name, synced, then renamed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "result.h"

namespace cap {

Result<void> ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace cap
