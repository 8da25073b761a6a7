// What the window layer's own files share and the program does not see: the
// widget side of controls and forms, and the guard every handler call from
// the event loop goes through.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/impl_base.h"
#include "vcl/guarded.h"
#include "vcl/vcl.h"
#include "vcl/vcl_resources.h"

namespace vcl {

class FormKeys;
class FormWidget;

// A control's widget; the neutral state is ControlBase's.
class ControlImpl final : public ControlBase {
 public:
  ControlImpl(TControl& control, QWidget* widget);
  ~ControlImpl() override;  // the widget goes with the control, unless its parent took it

  QPointer<QWidget> widget;
  std::function<void(const QString&)> showCaption;  // per control kind

  QWidget* Native() const { return widget.data(); }
  Bounds NativeBounds() const override;
  void SetNativeBounds(const Bounds& b) override;
  bool NativeEnabled() const override { return widget && widget->isEnabled(); }
  void SetNativeName(const std::string& name) override;

 private:
  void SetNativeEnabled(bool enabled) override;
  void ShowNative(bool shown) override;
  void ShowCaption(const AnsiString& text) override;
  void Reparent(TForm* old) override;
};

struct ApplicationImpl final : ApplicationBase {
  void TitleChanged() override;
  void InitializeNative() override;
};

class FormImpl final : public FormBase {
 public:
  explicit FormImpl(TForm& form);
  ~FormImpl() override;

  QPointer<FormWidget> widget;
  std::unique_ptr<FormKeys> keys;
  std::unique_ptr<QAbstractNativeEventFilter> goneWatch;

  void FocusFirstButton();
  void SetNativeName(const std::string& name) override;
  TControl* FocusedControl() const override;
  void KeepFocusOff(const TControl& leaving) override;
  void Minimize() override;
  void FreeLater() override;
};

// The end of the session by a signal (SIGTERM, SIGINT, SIGHUP): caught once
// the Qt application exists; while it is under way the main window's close
// ends the program without its close handler; afterwards, the process dies
// of that signal (no return then).
void CatchSessionEnd();
bool SessionEnding();
void EndAsSignalled();

// The window show state the program was started with (WinMain's nCmdShow).
void SetCmdShow(int cmdShow);
int CmdShow();

// The screen's logical dots per inch, rounded (or the test's override).
int ScreenDpi();


}  // namespace vcl
