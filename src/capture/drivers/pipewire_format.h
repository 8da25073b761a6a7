// What the PipeWire driver asks of a camera and reads from its answer: the
// formats it can show, the buffers it wants, the format a stream settled on.
#pragma once

#include <spa/pod/builder.h>
#include <spa/pod/pod.h>

#include <optional>
#include <vector>

#include "capture/core/frame.h"

namespace cap {

// The formats we can show, most wanted first as the table has them, each at
// any size, preferring kPreferredSize at kPreferredFps as the V4L2 driver does.
std::vector<const spa_pod*> EnumFormats(spa_pod_builder& b);
// The format a SPA_PARAM_Format names; nothing for one we cannot show.
std::optional<StreamFormat> FormatOfParam(const spa_pod* param);
// The buffers and the header meta we want, into out[0] and out[1].
void BufferParams(spa_pod_builder& b, const spa_pod* out[2]);

}  // namespace cap
