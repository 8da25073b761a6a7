// Reading one property line of a stored description as the type its
// property wants; every mismatch is an error naming the line.
#pragma once

#include <climits>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "vcl/dfm_parser.h"
#include "vcl/vcl.h"

namespace vcl {

class ValueReader {
 public:
  ValueReader(TForm& form, const std::string& className, const TPublishedTable& published)
      : form_(form), className_(className), published_(published) {}

  [[noreturn]] static void Fail(const dfm::Property& p, const std::string& message);
  static int Int(const dfm::Property& p, int min = INT_MIN, int max = INT_MAX);
  static bool Bool(const dfm::Property& p);
  static std::string String(const dfm::Property& p);
  static std::string Identifier(const dfm::Property& p);
  // The members of a set, each one of `allowed`.
  static std::vector<std::string> Set(const dfm::Property& p, std::initializer_list<const char*> allowed);
  template <class E>
  static E Enum(const dfm::Property& p, std::initializer_list<std::pair<const char*, E>> names) {
    const std::string id = Identifier(p);
    std::string known;
    for (const auto& [name, value] : names) {
      if (id == name) return value;
      known += known.empty() ? name : std::string(", ") + name;
    }
    Fail(p, "'" + id + "' is not a value of " + p.name + " (" + known + ")");
  }

  // A published handler of the form, fitting the event's kind.
  TNotifyEvent Notify(const dfm::Property& p) const;
  TCloseEvent Close(const dfm::Property& p) const;

  TForm& form() const { return form_; }
  const std::string& className() const { return className_; }

 private:
  const TPublishedTable::MethodEntry& Method(const dfm::Property& p) const;
  TForm& form_;
  std::string className_;
  const TPublishedTable& published_;
};

}  // namespace vcl
