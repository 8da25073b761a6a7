#include "form_keys.h"

#include <QApplication>
#include <QKeyEvent>

#include "focus_order.h"
#include "vcl_internal.h"

namespace vcl {
namespace {

bool CanFocus(const TControl* c) {
  const QWidget* w = c->Widget();
  return w && w->isEnabled() && c->Impl().visible;
}

bool IsTabStop(const TControl* c) { return c->TabStop && CanFocus(c); }

}  // namespace

QChar AcceleratorOf(const std::string& caption) {
  const QString text = QString::fromStdString(caption);
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return QChar();
}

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
  const Qt::KeyboardModifiers mods =
      e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const bool shift = mods & Qt::ShiftModifier;
  const bool ctrl = mods & (Qt::ControlModifier | Qt::MetaModifier);
  const bool alt = mods & Qt::AltModifier;
  FormImpl& f = form_.Impl();
  TControl* focused = f.FocusedControl();
  auto* focusedButton = dynamic_cast<TButton*>(focused);

  switch (e->key()) {
    case Qt::Key_F4:
      if (!alt || ctrl) return false;
      form_.Close();
      return true;
    case Qt::Key_Escape:
      if (mods == Qt::NoModifier) {
        for (TControl* c : f.Controls()) {
          auto* b = dynamic_cast<TButton*>(c);
          if (b && b->Cancel && CanFocus(b)) {
            ClickByUser(b);
            break;
          }
        }
      }
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // No default button: Enter belongs to the focused button alone.
      if (mods == Qt::NoModifier && focusedButton) ClickByUser(focusedButton);
      return true;
    case Qt::Key_Space:
      // Alt+Space is the system menu, the window manager's; Qt's button
      // would take it for a press.
      if (!alt && focusedButton) ClickByUser(focusedButton);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      if (alt) return false;  // switching windows
      if (!ctrl) MoveTab(e->key() == Qt::Key_Tab && !shift);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (!alt) MoveArrow(e->key() == Qt::Key_Right || e->key() == Qt::Key_Down);
      return true;
    default:
      break;
  }

  if (ctrl) return false;
  QChar letter;
  if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) letter = QChar(e->key());
  else if (!e->text().isEmpty()) letter = e->text()[0].toUpper();
  if (letter.isNull() || !letter.isLetterOrNumber()) return false;
  for (TControl* c : f.Controls()) {
    auto* b = dynamic_cast<TButton*>(c);
    if (b && CanFocus(b) && AcceleratorOf(b->Caption) == letter) {
      ClickByUser(b);
      return true;
    }
  }
  return false;
}

void FormKeys::MoveTab(bool forward) {
  FormImpl& f = form_.Impl();
  const auto order = f.Controls();
  if (TControl* next = StepFocus(order, f.FocusedControl(), forward, IsTabStop))
    next->Widget()->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void FormKeys::MoveArrow(bool forward) {
  FormImpl& f = form_.Impl();
  TControl* focused = f.FocusedControl();
  if (!focused) return;  // the focus is on the window: arrows wait for a control
  const auto order = f.Controls();
  if (TControl* next = StepFocus(order, focused, forward, CanFocus))
    next->Widget()->setFocus(Qt::OtherFocusReason);
}

void FormKeys::ClickByUser(TControl* control) {
  if (auto* b = dynamic_cast<TButton*>(control)) Guarded([b] { b->Click(); });
}

}  // namespace vcl
