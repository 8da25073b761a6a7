#include "vcl/vcl.h"

const TPublishedTable::FieldEntry* TPublishedTable::FindField(const std::string& name) const {
  for (const auto& f : fields_)
    if (f.name == name) return &f;
  return nullptr;
}

const TPublishedTable::MethodEntry* TPublishedTable::FindMethod(const std::string& name) const {
  for (const auto& m : methods_)
    if (m.name == name) return &m;
  return nullptr;
}
