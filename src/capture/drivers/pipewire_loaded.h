// The PipeWire driver as the registry reaches it: through its module
// (modules/pipewire_module.cpp), loaded the first time either is called, so
// the PipeWire client is not loaded with the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/core/camera.h"
#include "capture/drivers/pipewire_camera.h"
#include "capture/core/result.h"

namespace cap {

// As ListPipeWireNodes; empty, and said once on stderr, when the module
// cannot be loaded.
std::vector<PipeWireNode> LoadedPipeWireNodes();
// As ConnectPipeWire; fails with the reason when the module cannot be loaded.
Result<std::unique_ptr<Camera>> ConnectLoadedPipeWire(const std::string& target, const std::string& name);

}  // namespace cap
