// The classes a stored description may name, each with how to create one and
// which of its properties a description may set.
#pragma once

#include <QRect>
#include <string_view>

#include "description_values.h"

namespace vcl {

// Where a control goes, in the description's pixels, and which of its four
// required numbers were given.
struct Placement {
  QRect rect;
  bool left = false, top = false, width = false, height = false;
  bool complete() const { return left && top && width && height; }
};

struct ComponentClass {
  const char* name;
  bool isControl;  // placed on the form, needs Left/Top/Width/Height
  TComponent* (*create)(TForm& owner);
  // False when the class has no property of that name.
  bool (*set)(const ValueReader& r, TComponent& c, const dfm::Property& p, Placement& place);
};

const ComponentClass* FindComponentClass(std::string_view name);

}  // namespace vcl
