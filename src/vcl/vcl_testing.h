// Hooks for the window layer's tests: what would otherwise need a person at
// the screen.
#pragma once

#include <functional>
#include <string>

namespace vcl::testing {

// Receives the reports of exceptions that escaped handlers in place of the
// error box. An empty function gives the box back.
using ExceptionReport = std::function<void(const std::string& title, const std::string& message)>;
void SetExceptionReport(ExceptionReport report);

// Loads forms as if the screen had this many logical dots per inch; 0 reads
// the screen again.
void SetScreenDpi(int dpi);

}  // namespace vcl::testing
