// The guard every call from the toolkit's event loop into the program goes
// through, the same for every back end.
#pragma once

#include "vcl/vcl_base.h"

namespace vcl {

// The back end's report of an exception no handler caught: the application
// object's error box, or a test's hook.
void Report(const AnsiString& title, const AnsiString& message) noexcept;

// Reports the exception being handled; call from inside a catch block.
void ReportCurrentException() noexcept;

// Runs f; whatever it throws is reported and goes no further, so no
// exception ever crosses the toolkit's event loop.
template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    ReportCurrentException();
  }
}

}  // namespace vcl
