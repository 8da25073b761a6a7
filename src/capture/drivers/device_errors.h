// What an errno from a camera device means. The same number means different
// things for different calls: ENOSPC from STREAMON is a bus that cannot carry
// the stream, not a full disk; EACCES from open is a user who may not use
// cameras.
#pragma once

#include <string>

#include "capture/core/result.h"

namespace cap {

enum class DeviceCall {
  Open,     // opening the device node
  Query,    // asking and setting formats, sizes and rates
  Buffers,  // asking for, mapping and queueing buffers
  Stream,   // starting the stream
  Frame,    // waiting for and taking frames
};

Cause CauseOfDeviceErrno(DeviceCall call, int err);

// The name of another process that has `path` open ("firefox"), or "" when
// none can be seen (another user's processes are hidden from us).
std::string DeviceHolder(const std::string& path);

}  // namespace cap
