#include "capture/pipewire/pipewire_handles.h"

#include <mutex>

namespace cap {

void EnsurePipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace cap
