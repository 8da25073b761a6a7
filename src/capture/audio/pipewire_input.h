// The user's sound input read from PipeWire's graph itself, for a machine
// whose pulse server is PipeWire's. Each cycle of the graph carries the
// monotonic time it began, so every buffer is timed exactly, and a cycle
// lost on a busy machine costs its own sound and moves nothing else. Through
// libpulse the same sound comes in reads of several cycles, and a lost cycle
// inside one cannot be told from one before it.
#pragma once

#include <memory>
#include <string>

#include "capture/core/sound_format.h"
#include "capture/core/sound_input.h"

namespace cap {

// Starts connecting and returns at once. `node` is the source's name as the
// pulse server gave it (a sink's ".monitor" included); `format` what to
// deliver, the graph converting to it.
std::unique_ptr<SoundInput> OpenPipeWireInput(const std::string& node, SoundFormat format);

}  // namespace cap
