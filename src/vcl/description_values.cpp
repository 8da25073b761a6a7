/*
 * Turns a parsed property value into the C++ type a setter asks for, or throws dfm::Error with the
 * property's line. The readers check the value's kind through Expect, directly or by way of
 * Identifier, before they look at its content, so a wrong kind is reported ahead of a wrong range
 * or name. Notify and Close both look the handler up through Method and then check that its
 * signature fits the event.
 */
#include "vcl/description_values.h"

namespace vcl {
namespace {

const char* KindName(dfm::Value::Kind k) {
  switch (k) {
    case dfm::Value::Kind::Integer: return "a number";
    case dfm::Value::Kind::String: return "a string";
    case dfm::Value::Kind::Identifier: return "a name";
    case dfm::Value::Kind::Set: return "a set";
  }
  return "a value";
}

void Expect(const dfm::Property& p, dfm::Value::Kind kind) {
  if (p.value.kind != kind)
    ValueReader::Fail(p, p.name + " wants " + KindName(kind) + ", not " + KindName(p.value.kind));
}

}  // namespace

void ValueReader::Fail(const dfm::Property& p, const std::string& message) {
  throw dfm::Error(p.line, message);
}

int ValueReader::Int(const dfm::Property& p, int min, int max) {
  Expect(p, dfm::Value::Kind::Integer);
  // Compared in 64 bits before the cast, so 4294967297 is refused instead of being narrowed to 1.
  if (p.value.integer < min || p.value.integer > max)
    Fail(p, p.name + " = " + std::to_string(p.value.integer) + " is out of range (" + std::to_string(min) +
                " to " + std::to_string(max) + ")");
  return int(p.value.integer);
}

bool ValueReader::Bool(const dfm::Property& p) {
  // Enum compares exactly, so True is accepted and true is not.
  return Enum<bool>(p, {{"True", true}, {"False", false}});
}

std::string ValueReader::String(const dfm::Property& p) {
  Expect(p, dfm::Value::Kind::String);
  return p.value.text;
}

std::string ValueReader::Identifier(const dfm::Property& p) {
  Expect(p, dfm::Value::Kind::Identifier);
  return p.value.text;
}

std::vector<std::string> ValueReader::Set(const dfm::Property& p, std::initializer_list<const char*> allowed) {
  Expect(p, dfm::Value::Kind::Set);
  // An empty set passes, and a member written twice is kept twice.
  for (const std::string& item : p.value.items) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || item == a;
    if (!ok) Fail(p, "'" + item + "' is not a member of " + p.name);
  }
  return p.value.items;
}

const TPublishedTable::MethodEntry& ValueReader::Method(const dfm::Property& p) const {
  const std::string name = Identifier(p);
  const TPublishedTable::MethodEntry* m = published_.FindMethod(name);
  // Fail does not return, so the dereference below cannot meet a null pointer.
  if (!m) Fail(p, p.name + " names '" + name + "', which " + className_ + " does not publish");
  return *m;
}

TNotifyEvent ValueReader::Notify(const dfm::Property& p) const {
  const auto& m = Method(p);
  if (!m.notify) Fail(p, "'" + m.name + "' does not fit " + p.name + ": it takes (TObject*, TCloseAction&)");
  return m.notify(form_);
}

TCloseEvent ValueReader::Close(const dfm::Property& p) const {
  const auto& m = Method(p);
  if (!m.close) Fail(p, "'" + m.name + "' does not fit " + p.name + ": it takes (TObject*) only");
  return m.close(form_);
}

}  // namespace vcl
