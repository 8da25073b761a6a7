// What the Win32 back end's files share and the program does not see: the
// window side of controls and forms, text conversion, and the guard every
// call from a window procedure into the program goes through.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/guarded.h"
#include "vcl/impl_base.h"
#include "vcl/win32/owned.h"
#include "vcl/vcl.h"
#include "vcl/vcl_resources.h"

namespace vcl {

class Hints;

// AnsiString holds text in the system's ANSI code page, as the platform's
// strings do, so that a path from the save dialog reaches the capture
// facility unchanged; windows are given their text in UTF-16.
std::wstring Wide(const AnsiString& ansi);
AnsiString Ansi(const std::wstring& wide);
// Stored descriptions and the layer's own texts are UTF-8 (AnsiFromUtf8 is
// in impl_base.h).
std::wstring WideFromUtf8(const std::string& utf8);

// A control's window; the neutral state is ControlBase's.
class ControlImpl final : public ControlBase {
 public:
  ControlImpl(TControl& control, HWND hwnd);
  ~ControlImpl() override;

  OwnedWindow hwnd;

  HWND Native() const { return hwnd.get(); }
  Bounds NativeBounds() const override;  // in the parent's client area
  void SetNativeBounds(const Bounds& b) override;
  bool NativeEnabled() const override { return hwnd && IsWindowEnabled(hwnd.get()); }

 private:
  void SetNativeEnabled(bool enabled) override;
  void ShowNative(bool shown) override;
  void ShowCaption(const AnsiString& text) override;
  void Reparent(TForm* old) override;
  // The form's tool-tip window holds the hint.
  void HintChanged() override;
};

struct ApplicationImpl final : ApplicationBase {
  OwnedIcon icon, smallIcon;
  void InitializeNative() override;
  // The form shows the application's icon, in its title bar and task bar.
  void FormLoaded(TForm& form) override;
};

class FormImpl final : public FormBase {
 public:
  explicit FormImpl(TForm& form);
  ~FormImpl() override;

  OwnedFont font;  // outlives the window that shows it
  OwnedWindow window;  // for as long as the form lives
  HWND Hwnd() const { return window.get(); }
  std::unique_ptr<Hints> hints;

  void FocusFirstButton();
  TControl* FocusedControl() const override;
  void KeepFocusOff(const TControl& leaving) override;
  void SetFont(OwnedFont newFont);
  void Minimize() override;
  void FreeLater() override;
  // Keys for the form or any window on it, before they are dispatched;
  // true when the form's keyboard rules took the message.
  bool PreTranslate(const MSG& msg);

 private:
  bool KeyDown(WPARAM key);
  bool Typed(const MSG& msg);
};

// The screen's logical dots per inch.
int ScreenDpi();

// The window a dialog belongs to: the active one of this thread, else the
// main form's.
HWND OwnerWindow();

// Where the platform puts a dialog: centred across the work area of the
// owner window's monitor, and down from its top by `above` of the spare
// height (a half for a message box, a third for a common dialog); never
// off its top or left.
enum class SpareAbove { Half = 2, Third = 3 };
void PlaceDialog(HWND dialog, SpareAbove above);

}  // namespace vcl
