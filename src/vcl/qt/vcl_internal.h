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

#include "guarded.h"
#include "vcl.h"
#include "vcl_resources.h"

namespace vcl {

class FormKeys;
class FormWidget;

class ControlImpl {
 public:
  ControlImpl(TControl& control, QWidget* widget);
  ~ControlImpl();  // the widget goes with the control, unless its parent took it

  TControl& control;
  QPointer<QWidget> widget;
  TForm* parent = nullptr;
  std::string caption;
  std::string hint;
  bool showHint = false;
  bool parentShowHint = true;
  bool visible = true;
  std::function<void(const QString&)> showCaption;  // per control kind

  void SetParent(TForm* form);
  void SetEnabled(bool enabled);
  void SetVisible(bool visible);
  bool EffectiveShowHint() const;
  // The tips read these from the widget.
  void PublishHint();

 private:
  void KeepFocusOffNextOf(QWidget* w);
};

struct ApplicationImpl {
  std::string title;
  TForm* mainForm = nullptr;
  bool terminated = false;
  bool running = false;  // inside Run's event loop
  bool initialized = false;
};

class FormImpl {
 public:
  explicit FormImpl(TForm& form);
  ~FormImpl();

  TForm& form;
  QPointer<FormWidget> widget;
  std::unique_ptr<FormKeys> keys;
  std::unique_ptr<QAbstractNativeEventFilter> goneWatch;
  bool showHint = false;
  bool closing = false;  // inside Close: a second close waits for none

  // The form's own controls placed on it, in focus order (tab order, then
  // the order they were created in).
  std::vector<TControl*> Controls() const;
  TControl* FocusedControl() const;
  // The control that has the focus goes to the form itself before a
  // change (disable, hide) that would let Qt pass it to the next widget.
  void KeepFocusOffNext(QWidget* leaving);
  void FocusFirstButton();
  void ShowHintChanged();
  void Minimize();
  // Deletes the form once the event loop turns again.
  void FreeLater();
};

// The character after the single '&' of a caption ("&&" is a plain '&'),
// upper-cased; null when there is none.
QChar AcceleratorOf(const std::string& caption);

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
