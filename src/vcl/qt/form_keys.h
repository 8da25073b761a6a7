// The form's keyboard, all in one place: accelerator letters, Esc, Enter,
// Space, Tab and the arrows by the platform's dialog rules, and where the
// focus starts and goes back to. Qt's own focus moves never run.
#pragma once

#include <QObject>

class QKeyEvent;
class TForm;
class TControl;

namespace vcl {

class FormKeys : public QObject {
 public:
  // Watches the whole application so that child widgets of others laid
  // over the form (which never take the focus) are covered too.
  explicit FormKeys(TForm& form);
  ~FormKeys() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Key(QKeyEvent* event);
  static void Focus(TControl* control, Qt::FocusReason reason);
  TForm& form_;
};

}  // namespace vcl
