// A window standing in for the program's main one, at its size and with the
// handle a capture window takes for its parent, and capture windows laid
// over its picture area where the program lays them.
#pragma once

#include <QWidget>

#include "avicap.h"
#include "platform/window_api/linux/window_table.h"

namespace testsupport {

class CaptureHost {
 public:
  CaptureHost() {
    widget_.resize(379, 399);
    widget_.show();
    handle_ = win::Attach(&widget_, nullptr);
  }

  QWidget* widget() { return &widget_; }
  HWND handle() const { return handle_; }

  HWND NewCaptureWindow(const char* title = "My Own Capture Window", DWORD style = WS_CHILD | WS_VISIBLE) const {
    return capCreateCaptureWindowA(title, style, 12, 35, 353, 289, handle_, 0);
  }

 private:
  QWidget widget_;
  HWND handle_ = 0;
};

}  // namespace testsupport
