// The PipeWire camera driver as a loadable module: the registry loads it the
// first time the camera list is made, so the PipeWire client is not part of
// start-up.
#include <exception>

#include "capture/modules/entry_points.h"
#include "capture/drivers/pipewire_camera.h"

extern "C" __attribute__((visibility("default"))) void brovelta_list_pipewire_nodes(
    std::vector<cap::PipeWireNode>* nodes) {
  try {
    *nodes = cap::ListPipeWireNodes();
  } catch (const std::exception&) {
    nodes->clear();
  }
}

extern "C" __attribute__((visibility("default"))) void brovelta_connect_pipewire(
    const std::string* target, const std::string* name, std::unique_ptr<cap::Camera>* camera,
    cap::Error* error) {
  try {
    auto connected = cap::ConnectPipeWire(*target, *name);
    if (connected)
      *camera = std::move(connected.value());
    else
      *error = connected.error();
  } catch (const std::exception& e) {
    *error = cap::Fail(std::string("PipeWire: ") + e.what());
  }
}
