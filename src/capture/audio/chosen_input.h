// The sound input a recording reads: the pulse server's, the one server
// every Linux desktop answers on, or, when that server is PipeWire's on this
// machine, the same source read from PipeWire's graph (pipewire_input.h).
#pragma once

#include <memory>
#include <string>

#include "capture/core/sound_input.h"

namespace cap {

// Starts connecting and returns at once. The choice is made in WaitReady,
// once the server has said what it is; should PipeWire not give the source
// in time, the pulse input, already running, stays.
std::unique_ptr<SoundInput> OpenChosenInput(const std::string& source);

}  // namespace cap
