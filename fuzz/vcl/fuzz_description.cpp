// The stored-description reader over arbitrary text: every input either
// parses or fails with the reader's own error naming a line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vcl/dfm_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const vcl::dfm::Object top =
        vcl::dfm::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)top;
  } catch (const vcl::dfm::Error& e) {
    if (e.line < 0) __builtin_trap();
  }
  return 0;
}
