// What the application, a form and a control are apart from their toolkit,
// held once for every back end: texts, the hint switches and how ShowHint
// follows the form, visibility as the program set it, and which control the
// keyboard rules choose. Each back end derives its ApplicationImpl,
// FormImpl and ControlImpl from these and only makes the native calls,
// through the hooks below.
#pragma once

#include <string_view>
#include <vector>

#include "vcl/vcl.h"

namespace vcl {

// A control's place in its parent's client area.
struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

enum class Bevel { None, Lowered, Raised };

// Tips over controls, timed as the platform times them, by every back end.
namespace hints {
// The pointer rests this long on a control before its tip shows...
inline constexpr int kPauseMs = 500;
// ...and the tip stays this long.
inline constexpr int kHideMs = 2500;
// A hint is "short|long": the tip shows the short part, a status bar the
// long one.
std::string_view ShortPart(std::string_view hint);
}  // namespace hints

struct ApplicationBase {
  virtual ~ApplicationBase() = default;
  AnsiString title;
  TForm* mainForm = nullptr;
  bool terminated = false;
  bool running = false;  // inside Run's event loop
  bool initialized = false;
  virtual void TitleChanged() {}
  // Once, at the first Initialize.
  virtual void InitializeNative() {}
  // `form` was built from its description, before its OnCreate runs.
  virtual void FormLoaded(TForm& form) {}
};

class ControlBase {
 public:
  explicit ControlBase(TControl& c) : control(c) {}
  virtual ~ControlBase() = default;
  ControlBase(const ControlBase&) = delete;
  ControlBase& operator=(const ControlBase&) = delete;

  TControl& control;
  TForm* parent = nullptr;
  AnsiString caption, hint;
  bool showHint = false;
  bool parentShowHint = true;
  bool visible = true;  // as the program set it; shown only while on a form

  bool EffectiveShowHint() const;
  // What the control's tip says; empty when it shows none.
  AnsiString TipText() const;
  bool CanFocus() const { return visible && NativeEnabled(); }
  bool IsTabStop() const { return control.TabStop && CanFocus(); }

  void SetParent(TForm* form);
  void SetEnabled(bool enabled);
  void SetVisible(bool visible);
  void SetCaption(const AnsiString& text);
  void SetHint(const AnsiString& text);
  void SetShowHint(bool show);
  void SetParentShowHint(bool follow);
  // The form's ShowHint is now `show`: taken when the control follows it.
  void FormShowHintChanged(bool show);

  // The toolkit's side. A control whose native object is gone reads as
  // empty and disabled, and ignores what it is told.
  virtual Bounds NativeBounds() const = 0;
  virtual void SetNativeBounds(const Bounds& b) = 0;
  virtual bool NativeEnabled() const = 0;
  virtual void SetNativeName(const std::string& name) {}

 protected:
  virtual void SetNativeEnabled(bool enabled) = 0;
  virtual void ShowNative(bool shown) = 0;
  virtual void ShowCaption(const AnsiString& text) = 0;
  // `parent` is set already; `old` is the form it left, or null.
  virtual void Reparent(TForm* old) = 0;
  // The hint, whether it shows, or the form it shows on changed. A back end
  // that reads the hint from the control when it shows one has nothing to do.
  virtual void HintChanged() {}
};

class FormBase {
 public:
  explicit FormBase(TForm& f) : form(f) {}
  virtual ~FormBase() = default;
  FormBase(const FormBase&) = delete;
  FormBase& operator=(const FormBase&) = delete;

  TForm& form;
  bool showHint = false;
  bool closing = false;  // inside Close: a second close waits for none

  // The form's own controls placed on it, in focus order (tab order, then
  // the order they were created in).
  std::vector<TControl*> Controls() const;
  TControl* ControlOf(const NativeWidget* widget) const;
  void SetShowHint(bool show);
  virtual void SetNativeName(const std::string& name) {}

  // The keyboard's choices by the platform's dialog rules; null for none.
  TControl* FirstTabStop() const;
  TControl* NextTabStop(bool forward) const;
  // Arrows move only from a control: with the focus on the window they
  // wait for one.
  TControl* NextByArrow(bool forward) const;
  TButton* CancelButton() const;
  // The button whose caption's accelerator is `letter` (upper case).
  TButton* AcceleratedButton(char32_t letter) const;

  virtual TControl* FocusedControl() const = 0;
  // Before `leaving` is disabled, hidden or taken off the form: if it has
  // the focus the form itself takes it, where the toolkit would hand it on.
  virtual void KeepFocusOff(const TControl& leaving) = 0;
  virtual void Minimize() = 0;
  // Deletes the form once the event loop turns again.
  virtual void FreeLater() = 0;
};

// The character after the single '&' of a caption ("&&" is a plain '&'),
// upper-cased; 0 when there is none.
char32_t AcceleratorOf(std::string_view caption);
// The layer's strings are the back end's: UTF-8 on Qt, the system's ANSI
// code page on Win32. These two are defined by each.
// The first character of `text`, upper-cased.
char32_t UpperFirst(std::string_view text);
// A stored description's UTF-8 text as the layer's string.
AnsiString AnsiFromUtf8(const std::string& utf8);

// A click the user made with a key: reported, never thrown on.
void ClickByUser(TButton* button);

}  // namespace vcl
