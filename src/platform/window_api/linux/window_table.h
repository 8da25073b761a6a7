// Handles for widgets, where Windows has its own windows. The window layer
// gives its forms a handle here and the capture facility gives its capture
// windows one; SendMessageA finds the receiver through this table. One
// thread, the GUI thread, uses it.
#pragma once

#include "platform/window_api/linux/winapi.h"

class QWidget;

namespace win {

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Gives `widget` a handle until it is destroyed; handles are never reused.
// `target` may be null (the window answers no message) and must outlive the
// widget or be detached with SetTarget(handle, nullptr) first.
HWND Attach(QWidget* widget, MessageTarget* target);
void SetTarget(HWND handle, MessageTarget* target);
// The live widget behind a handle, or null.
QWidget* WidgetOf(HWND handle);

namespace testing {
// Sees every SendMessageA before it is delivered, live windows or not.
using SendObserver = void (*)(HWND, UINT, WPARAM, LPARAM, void* context);
void ObserveSends(SendObserver observer, void* context);
}  // namespace testing

}  // namespace win
