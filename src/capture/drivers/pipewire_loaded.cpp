#include "capture/drivers/pipewire_loaded.h"

#include <cstdio>
#include <mutex>

#include "capture/modules/entry_points.h"
#include "capture/modules/modules.h"

namespace cap {
namespace {

const ModuleFile pipewire_module_file = OpenModuleFile(kPipeWireModule);

}  // namespace

std::vector<PipeWireNode> LoadedPipeWireNodes() {
  const Module& module = LoadModule(pipewire_module_file);
  const auto list = module.Entry<ListPipeWireNodesFn>(BROVELTA_LIST_PIPEWIRE_NODES);
  std::vector<PipeWireNode> nodes;
  if (list) {
    list(&nodes);
  } else {
    static std::once_flag said;
    std::call_once(said, [&] {
      std::fprintf(stderr, "brovelta: no PipeWire cameras: %s\n",
                   module.Problem(BROVELTA_LIST_PIPEWIRE_NODES).c_str());
    });
  }
  return nodes;
}

Result<std::unique_ptr<Camera>> ConnectLoadedPipeWire(const std::string& target, const std::string& name) {
  const Module& module = LoadModule(pipewire_module_file);
  const auto connect = module.Entry<ConnectPipeWireFn>(BROVELTA_CONNECT_PIPEWIRE);
  if (!connect)
    return Fail("cannot load the PipeWire driver: " + module.Problem(BROVELTA_CONNECT_PIPEWIRE),
                Cause::NoCamera);
  std::unique_ptr<Camera> camera;
  Error error = Fail("PipeWire: no camera");
  connect(&target, &name, &camera, &error);
  if (!camera) return error;
  return camera;
}

}  // namespace cap
