#include <map>
#include <string>

#include "vcl/vcl_resources.h"

namespace vcl {
namespace {

// Filled before main by other files' static initialisers: constructed on
// first use so their order does not matter.
struct Registry {
  std::map<std::string, const char*> descriptions;
  std::map<std::string, const char* const*> icons;
  const char* version = nullptr;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void RegisterFormDescription(const char* className, const char* text) {
  registry().descriptions[className] = text;
}

void RegisterIcon(const char* name, const char* const* xpm) { registry().icons[name] = xpm; }

void RegisterVersion(const char* fileVersion) { registry().version = fileVersion; }

const char* FormDescription(const std::string& className) {
  auto it = registry().descriptions.find(className);
  return it == registry().descriptions.end() ? nullptr : it->second;
}

const char* const* RegisteredIcon(const std::string& name) {
  auto it = registry().icons.find(name);
  return it == registry().icons.end() ? nullptr : it->second;
}

const char* RegisteredVersion() { return registry().version; }

}  // namespace vcl
