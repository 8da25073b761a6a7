// A PipeWire buffer's picture copied out into a frame, checked as every
// driver checks its buffers; the buffer goes back to the stream at once.
#pragma once

#include <pipewire/pipewire.h>

#include "capture/drivers/buffer_check.h"
#include "capture/core/frame.h"
#include "capture/core/tj_handle.h"

namespace cap {

// The picture of `b` in `out` (pixel, size, data) when Good; the camera's
// own stamps and counts are left to the caller.
BufferVerdict CopyFrame(pw_buffer* b, const StreamFormat& format, tjhandle tj, RawFrame& out);

}  // namespace cap
