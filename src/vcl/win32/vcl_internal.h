// What the Win32 back end's files share and the program does not see: the
// window side of controls and forms, text conversion, and the guard every
// call from a window procedure into the program goes through.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guarded.h"
#include "vcl.h"
#include "vcl_resources.h"

namespace vcl {

class Hints;

// AnsiString holds text in the system's ANSI code page, as the platform's
// strings do, so that a path from the save dialog reaches the capture
// facility unchanged; windows are given their text in UTF-16.
std::wstring Wide(const AnsiString& ansi);
AnsiString Ansi(const std::wstring& wide);
// Stored descriptions and the layer's own texts are UTF-8.
AnsiString AnsiFromUtf8(const std::string& utf8);
std::wstring WideFromUtf8(const std::string& utf8);

class ControlImpl {
 public:
  ControlImpl(TControl& control, HWND hwnd);
  ~ControlImpl();

  TControl& control;
  HWND hwnd;
  TForm* parent = nullptr;
  AnsiString caption, hint;
  bool showHint = false;
  bool parentShowHint = true;
  bool visible = true;

  void SetParent(TForm* form);
  void SetEnabled(bool enabled);
  void SetVisible(bool visible);
  bool EffectiveShowHint() const;
  RECT Bounds() const;  // in the parent's client area
  void SetBounds(int left, int top, int width, int height);
  void HintChanged();
};

struct ApplicationImpl {
  AnsiString title;
  TForm* mainForm = nullptr;
  bool terminated = false;
  bool running = false;
  bool initialized = false;
  HICON icon = nullptr, smallIcon = nullptr;
};

class FormImpl {
 public:
  explicit FormImpl(TForm& form);
  ~FormImpl();

  TForm& form;
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  std::unique_ptr<Hints> hints;
  bool showHint = false;
  bool closing = false;

  // The form's own controls, in focus order (tab order, then creation).
  std::vector<TControl*> Controls() const;
  TControl* ControlOf(HWND window) const;
  TControl* FocusedControl() const;
  void FocusFirstButton();
  void ShowHintChanged();
  void SetFont(HFONT newFont);
  void Minimize();
  // Deletes the form once the message loop turns again.
  void FreeLater();
  // Keys for the form or any window on it, before they are dispatched;
  // true when the form's keyboard rules took the message.
  bool PreTranslate(const MSG& msg);
};

// The character after the single '&' of a caption ("&&" is a plain '&'),
// upper-cased; 0 when there is none.
char AcceleratorOf(const AnsiString& caption);

// The form's description: registered by the program's build, else the
// RCDATA resource named after the class, as the platform stores it.
std::string FormDescriptionText(const std::string& className);

// Builds the form from its description; throws Exception naming the line
// of the first problem.
void LoadFormDescription(TForm& form, const std::string& className, const std::string& text,
                         const TPublishedTable& published, int screenDpi);

// The screen's logical dots per inch.
int ScreenDpi();

// The window a dialog belongs to: the active one of this thread, else the
// main form's.
HWND OwnerWindow();

}  // namespace vcl
