// Tips over a form's controls through the common controls' tool-tip window:
// shown after the pointer rests hints::kPauseMs, gone after hints::kHideMs,
// at once when the pointer moves on to another tool while tips are showing.
#pragma once

#include "vcl/win32/vcl_internal.h"

namespace vcl {

class Hints {
 public:
  explicit Hints(HWND form);
  Hints(const Hints&) = delete;
  Hints& operator=(const Hints&) = delete;

  // Adds, changes or drops the control's tool after a change of its hint,
  // its hint switch or its parent.
  void Update(const TControl& control);
  // The control leaves the form.
  void Drop(HWND control);
  HWND Window() const { return tip_.get(); }

 private:
  HWND form_;
  OwnedWindow tip_;
};

}  // namespace vcl
