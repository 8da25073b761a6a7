#include "vcl/qt/form_keys.h"

#include <QApplication>
#include <QKeyEvent>

#include "vcl/qt/vcl_internal.h"

namespace vcl {
namespace {

// The letter a key types, upper-cased, for the accelerators; 0 for none.
char32_t LetterOf(const QKeyEvent* e) {
  QChar letter;
  if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) letter = QChar(e->key());
  else if (!e->text().isEmpty()) letter = e->text()[0].toUpper();
  return letter.isLetterOrNumber() ? letter.unicode() : 0;
}

}  // namespace

FormKeys::FormKeys(TForm& form) : form_(form) {
  if (qApp) qApp->installEventFilter(this);
}

FormKeys::~FormKeys() {
  if (qApp) qApp->removeEventFilter(this);
}

bool FormKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::Show && type != QEvent::WindowActivate) return false;
  if (!watched->isWidgetType()) return false;
  QWidget* window = form_.Widget();
  auto* w = static_cast<QWidget*>(watched);
  if (!window || w->window() != window) return false;

  if (type == QEvent::KeyPress) {
    bool handled = false;
    Guarded([&] { handled = Key(static_cast<QKeyEvent*>(event)); });
    return handled;
  }
  if (w != window) return false;
  QWidget* focus = window->focusWidget();
  // Shown for the first time, or activated while the focus rests on the
  // window itself: the first enabled button takes it.
  if ((type == QEvent::Show && !focus) || (type == QEvent::WindowActivate && (!focus || focus == window)))
    form_.Impl().FocusFirstButton();
  return false;
}

bool FormKeys::Key(QKeyEvent* e) {
  const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const bool shift = mods & Qt::ShiftModifier;
  const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);
  const bool alt = mods & Qt::AltModifier;
  FormImpl& f = form_.Impl();
  auto* focusedButton = dynamic_cast<TButton*>(f.FocusedControl());

  switch (e->key()) {
    case Qt::Key_F4:
      if (!alt || ctrl) return false;
      form_.Close();
      return true;
    case Qt::Key_Escape:
      if (mods == Qt::NoModifier) ClickByUser(f.CancelButton());
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // No default button: Enter belongs to the focused button alone.
      if (mods == Qt::NoModifier) ClickByUser(focusedButton);
      return true;
    case Qt::Key_Space:
      // Alt+Space is the system menu, the window manager's; Qt's button
      // would take it for a press.
      if (!alt) ClickByUser(focusedButton);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      if (alt) return false;  // switching windows
      const bool forward = e->key() == Qt::Key_Tab && !shift;
      if (!ctrl) Focus(f.NextTabStop(forward), forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (!alt) Focus(f.NextByArrow(e->key() == Qt::Key_Right || e->key() == Qt::Key_Down), Qt::OtherFocusReason);
      return true;
    default:
      break;
  }
  if (ctrl) return false;
  const char32_t letter = LetterOf(e);
  TButton* button = letter ? f.AcceleratedButton(letter) : nullptr;
  ClickByUser(button);
  return button != nullptr;
}

void FormKeys::Focus(TControl* control, Qt::FocusReason reason) {
  if (control) control->Widget()->setFocus(reason);
}

}  // namespace vcl
