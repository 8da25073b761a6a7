// A form's stored description in its text form: a tree of objects, each
// with its property lines, read without knowing any class. Every error
// carries its line so a broken description is found, and fixed, at once.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vcl::dfm {

struct Value {
  enum class Kind { Integer, String, Identifier, Set };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;
  std::string text;                // a string (UTF-8) or an identifier
  std::vector<std::string> items;  // a set's members
};

struct Property {
  std::string name;  // dotted for a part of a property: "Font.Height"
  Value value;
  int line = 0;
};

struct Object {
  std::string name;
  std::string className;
  std::vector<Property> properties;
  std::vector<Object> children;
  int line = 0;
};

class Error : public std::runtime_error {
 public:
  Error(int line, const std::string& message) : std::runtime_error(message), line(line) {}
  int line;
};

// The one top-level object of `text`; throws Error.
Object Parse(std::string_view text);

}  // namespace vcl::dfm
