// The form's keyboard, by the platform's dialog rules: accelerator letters
// alone or with Alt, Esc, Enter, Space, Tab and the arrows. Taken from the
// message loop before dispatch, so it holds whichever window on the form
// has the focus, a capture window of another's included.
#include <cctype>

#include "focus_order.h"
#include "vcl_internal.h"

namespace vcl {
namespace {

bool CanFocus(const TControl* c) { return c->Impl().visible && IsWindowEnabled(c->Widget()); }
bool IsTabStop(const TControl* c) { return c->TabStop && CanFocus(c); }
bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

void ClickByUser(TControl* control) {
  if (auto* b = dynamic_cast<TButton*>(control)) Guarded([b] { b->Click(); });
}

}  // namespace

char AcceleratorOf(const AnsiString& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return char(std::toupper(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

bool FormImpl::PreTranslate(const MSG& msg) {
  if (msg.hwnd != hwnd && !IsChild(hwnd, msg.hwnd)) return false;
  const bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL), alt = Down(VK_MENU);
  auto* focusedButton = dynamic_cast<TButton*>(FocusedControl());

  if (msg.message == WM_KEYDOWN) {
    switch (msg.wParam) {
      case VK_ESCAPE:
        if (!shift && !ctrl && !alt) {
          for (TControl* c : Controls()) {
            auto* b = dynamic_cast<TButton*>(c);
            if (b && b->Cancel && CanFocus(b)) {
              ClickByUser(b);
              break;
            }
          }
        }
        return true;
      case VK_RETURN:
        // No default button: Enter belongs to the focused button alone.
        if (!shift && !ctrl && !alt && focusedButton) ClickByUser(focusedButton);
        return true;
      case VK_SPACE:
        // The button's own press and release click it; on anything else
        // Space does nothing.
        return !focusedButton;
      case VK_TAB: {
        if (!ctrl) {
          const auto order = Controls();
          if (TControl* next = StepFocus(order, FocusedControl(), !shift, IsTabStop)) SetFocus(next->Widget());
        }
        return true;
      }
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN: {
        // With the focus on the window itself the arrows wait for a control.
        if (TControl* focused = FocusedControl()) {
          const bool forward = msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN;
          if (TControl* next = StepFocus(Controls(), focused, forward, CanFocus)) SetFocus(next->Widget());
        }
        return true;
      }
    }
    return false;
  }
  if (msg.message == WM_KEYUP && msg.wParam == VK_SPACE) return !focusedButton;
  if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR) return false;
  // Alt+Space is the system menu.
  if (msg.message == WM_SYSCHAR && msg.wParam == ' ') return false;
  const unsigned char typed = static_cast<unsigned char>(msg.wParam);
  if (msg.wParam > 0xFF || !std::isalnum(typed)) return msg.message == WM_CHAR;
  const char letter = char(std::toupper(typed));
  for (TControl* c : Controls()) {
    auto* b = dynamic_cast<TButton*>(c);
    if (b && CanFocus(b) && AcceleratorOf(b->Caption) == letter) {
      ClickByUser(b);
      return true;
    }
  }
  // No control takes typed characters; an unknown Alt+letter would only beep.
  return true;
}

}  // namespace vcl
