#include <pipewire/pipewire.h>

#include <cstdlib>
#include <map>
#include <string_view>

#include "capture/drivers/pipewire_camera.h"
#include "capture/pipewire/pipewire_handles.h"

namespace cap {

namespace {

using Props = std::map<std::string, std::string, std::less<>>;

Props Copy(const spa_dict* dict) {
  Props p;
  const spa_dict_item* item;
  if (dict) spa_dict_for_each(item, dict) p[item->key] = item->value ? item->value : "";
  return p;
}

std::string Get(const Props& p, std::string_view key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

// One node or device of the session, bound for its full properties: the
// registry announces only a few of them.
struct Bound {
  bool is_node = false;
  std::uint32_t id = 0;
  PwPtr<pw_proxy> proxy;
  PwHook hook;
  Props props;
};

struct Lister {
  pw_main_loop* loop = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  std::map<std::uint32_t, std::unique_ptr<Bound>> objects;
  int pending = 0;
  int rounds = 0;
};

// An info event carries the properties only when they changed; one sent for a
// state change (a reader leaving, the node suspending) has none, and must not
// wipe the ones already known.
void OnInfo(void* data, bool props_changed, const spa_dict* props) {
  if (props_changed && props) static_cast<Bound*>(data)->props = Copy(props);
}

const pw_node_events kNodeEvents = [] {
  pw_node_events e{};
  e.version = PW_VERSION_NODE_EVENTS;
  e.info = [](void* data, const pw_node_info* info) {
    OnInfo(data, info->change_mask & PW_NODE_CHANGE_MASK_PROPS, info->props);
  };
  return e;
}();

const pw_device_events kDeviceEvents = [] {
  pw_device_events e{};
  e.version = PW_VERSION_DEVICE_EVENTS;
  e.info = [](void* data, const pw_device_info* info) {
    OnInfo(data, info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS, info->props);
  };
  return e;
}();

void OnGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
              const spa_dict* props) {
  auto* l = static_cast<Lister*>(data);
  const char* cls = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
  if (!cls) return;
  const bool node = std::string_view(type) == PW_TYPE_INTERFACE_Node &&
                    std::string_view(cls) == "Video/Source";
  const bool device = std::string_view(type) == PW_TYPE_INTERFACE_Device &&
                      std::string_view(cls) == "Video/Device";
  if (!node && !device) return;
  auto b = std::make_unique<Bound>();
  b->is_node = node;
  b->id = id;
  b->props = Copy(props);
  b->proxy.reset(static_cast<pw_proxy*>(pw_registry_bind(
      l->registry, id, type, node ? PW_VERSION_NODE : PW_VERSION_DEVICE, 0)));
  if (!b->proxy) return;
  if (node)
    pw_node_add_listener(reinterpret_cast<pw_node*>(b->proxy.get()), b->hook.get(), &kNodeEvents,
                         b.get());
  else
    pw_device_add_listener(reinterpret_cast<pw_device*>(b->proxy.get()), b->hook.get(),
                           &kDeviceEvents, b.get());
  l->objects[id] = std::move(b);
}

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events e{};
  e.version = PW_VERSION_REGISTRY_EVENTS;
  e.global = OnGlobal;
  return e;
}();

// The first round trip brings the registry's globals; the second, the info
// of every object bound while handling them.
const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.done = [](void* data, std::uint32_t id, int seq) {
    auto* l = static_cast<Lister*>(data);
    if (id != PW_ID_CORE || seq != l->pending) return;
    if (++l->rounds == 2) {
      pw_main_loop_quit(l->loop);
    } else {
      l->pending = pw_core_sync(l->core, PW_ID_CORE, 0);
    }
  };
  e.error = [](void* data, std::uint32_t id, int, int res, const char*) {
    if (id == PW_ID_CORE && res == -EPIPE) pw_main_loop_quit(static_cast<Lister*>(data)->loop);
  };
  return e;
}();

bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

PipeWireNode Describe(const Bound& node, const Bound* device) {
  auto either = [&](std::string_view key) {
    std::string v = Get(node.props, key);
    return v.empty() && device ? Get(device->props, key) : v;
  };
  PipeWireNode n;
  n.name = Get(node.props, PW_KEY_NODE_NAME);
  n.description = Get(node.props, PW_KEY_NODE_DESCRIPTION);
  if (n.description.empty()) n.description = Get(node.props, PW_KEY_NODE_NICK);
  if (n.description.empty()) n.description = n.name;
  n.v4l2_path = either("api.v4l2.path");
  const std::string object_path = either(PW_KEY_OBJECT_PATH);
  if (n.v4l2_path.empty() && StartsWith(object_path, "v4l2:")) n.v4l2_path = object_path.substr(5);
  const bool libcamera = either(PW_KEY_DEVICE_API) == "libcamera" || StartsWith(object_path, "libcamera:");
  // libcamera puts the cameras it finds through the UVC driver "external".
  n.usb_libcamera = libcamera && either("api.libcamera.location") == "external";
  return n;
}

}  // namespace

std::vector<PipeWireNode> ListPipeWireNodes() {
  EnsurePipeWire();
  PwPtr<pw_main_loop> loop(pw_main_loop_new(nullptr));
  if (!loop) return {};
  PwPtr<pw_context> context(pw_context_new(pw_main_loop_get_loop(loop.get()), nullptr, 0));
  if (!context) return {};
  PwPtr<pw_core> core(pw_context_connect(context.get(), nullptr, 0));
  if (!core) return {};  // no session: no PipeWire cameras
  Lister l;
  l.loop = loop.get();
  l.core = core.get();
  PwPtr<pw_proxy> registry(reinterpret_cast<pw_proxy*>(pw_core_get_registry(core.get(), PW_VERSION_REGISTRY, 0)));
  l.registry = reinterpret_cast<pw_registry*>(registry.get());
  PwHook core_hook, registry_hook;
  pw_core_add_listener(core.get(), core_hook.get(), &kCoreEvents, &l);
  pw_registry_add_listener(l.registry, registry_hook.get(), &kRegistryEvents, &l);
  l.pending = pw_core_sync(core.get(), PW_ID_CORE, 0);

  // A session that does not answer must not hold up the camera list.
  pw_loop* pl = pw_main_loop_get_loop(loop.get());
  spa_source* timer = pw_loop_add_timer(
      pl, [](void* data, std::uint64_t) { pw_main_loop_quit(static_cast<pw_main_loop*>(data)); },
      loop.get());
  timespec value{1, 0};
  pw_loop_update_timer(pl, timer, &value, nullptr, false);
  pw_main_loop_run(loop.get());
  pw_loop_destroy_source(pl, timer);

  std::vector<PipeWireNode> nodes;
  if (l.rounds == 2) {
    for (const auto& [id, b] : l.objects) {
      if (!b->is_node) continue;
      const Bound* device = nullptr;
      const std::string device_id = Get(b->props, PW_KEY_DEVICE_ID);
      if (!device_id.empty()) {
        auto it = l.objects.find(std::uint32_t(std::strtoul(device_id.c_str(), nullptr, 10)));
        if (it != l.objects.end() && !it->second->is_node) device = it->second.get();
      }
      nodes.push_back(Describe(*b, device));
    }
  }
  // Listeners go before the proxies and the core they listen to.
  for (auto& [id, b] : l.objects) b->hook.Reset();
  registry_hook.Reset();
  core_hook.Reset();
  l.objects.clear();
  registry.reset();
  return nodes;
}

}  // namespace cap
