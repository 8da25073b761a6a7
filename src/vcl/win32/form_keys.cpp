// The form's keyboard, by the platform's dialog rules: accelerator letters
// alone or with Alt, Esc, Enter, Space, Tab and the arrows. Taken from the
// message loop before dispatch, so it holds whichever window on the form
// has the focus, a capture window of another's included.
#include <cctype>

#include "vcl/win32/vcl_internal.h"

namespace vcl {
namespace {

bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

void Focus(TControl* control) {
  if (control) SetFocus(control->Widget());
}

}  // namespace

bool FormImpl::PreTranslate(const MSG& msg) {
  if (msg.hwnd != Hwnd() && !IsChild(Hwnd(), msg.hwnd)) return false;
  switch (msg.message) {
    case WM_KEYDOWN:
      return KeyDown(msg.wParam);
    case WM_KEYUP:
      // The button's own press and release click it; on anything else
      // Space does nothing.
      return msg.wParam == VK_SPACE && !dynamic_cast<TButton*>(FocusedControl());
    case WM_CHAR:
    case WM_SYSCHAR:
      return Typed(msg);
    default:
      return false;
  }
}

bool FormImpl::KeyDown(WPARAM key) {
  const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL), alt = Down(VK_MENU);
  auto* focusedButton = dynamic_cast<TButton*>(FocusedControl());
  switch (key) {
    case VK_ESCAPE:
      if (!shift && !ctrl && !alt) ClickByUser(CancelButton());
      return true;
    case VK_RETURN:
      // No default button: Enter belongs to the focused button alone.
      if (!shift && !ctrl && !alt) ClickByUser(focusedButton);
      return true;
    case VK_SPACE:
      return !focusedButton;
    case VK_TAB:
      if (!ctrl) Focus(NextTabStop(!shift));
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      Focus(NextByArrow(key == VK_RIGHT || key == VK_DOWN));
      return true;
    default:
      return false;
  }
}

bool FormImpl::Typed(const MSG& msg) {
  // Alt+Space is the system menu.
  if (msg.message == WM_SYSCHAR && msg.wParam == ' ') return false;
  const unsigned char typed = static_cast<unsigned char>(msg.wParam);
  if (msg.wParam > 0xFF || !std::isalnum(typed)) return msg.message == WM_CHAR;
  ClickByUser(AcceleratedButton(char32_t(std::toupper(typed))));
  // No control takes typed characters; an unknown Alt+letter would only beep.
  return true;
}

}  // namespace vcl
