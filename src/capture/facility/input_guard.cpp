#include "capture/facility/input_guard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

namespace cap {
namespace {

bool IsInput(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Close:  // a close request would re-enter the program mid-send
      return true;
    default:
      return false;
  }
}

// Outlives the recording just long enough to eat the release of the key or
// button that stopped it, so no widget sees half a gesture.
class ReleaseEater final : public QObject {
 public:
  ReleaseEater(int key, int buttons) : key_(key), buttons_(buttons) {
    QCoreApplication::instance()->installEventFilter(this);
    QTimer::singleShot(3000, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyRelease && key_ &&
        static_cast<QKeyEvent*>(e)->key() == key_) {
      if (!static_cast<QKeyEvent*>(e)->isAutoRepeat()) key_ = 0;
      Done();
      return true;
    }
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) && key_ &&
        static_cast<QKeyEvent*>(e)->key() == key_ && static_cast<QKeyEvent*>(e)->isAutoRepeat())
      return true;
    if (e->type() == QEvent::MouseButtonRelease && buttons_) {
      buttons_ &= ~int(static_cast<QMouseEvent*>(e)->button());
      Done();
      return true;
    }
    return false;
  }

 private:
  void Done() {
    if (!key_ && !buttons_) deleteLater();
  }
  int key_;
  int buttons_;
};

}  // namespace

InputGuard::InputGuard(QWidget* window) : window_(window) {
  QCoreApplication::instance()->installEventFilter(this);
}

InputGuard::~InputGuard() {
  QCoreApplication::instance()->removeEventFilter(this);
  if (stop_key_ || stop_buttons_) new ReleaseEater(stop_key_, stop_buttons_);
  // Queued: it reaches the program after the send that recorded returns.
  if (held_close_) QCoreApplication::postEvent(held_close_, new QCloseEvent);
}

bool InputGuard::IsCloseOfWindow(QObject* watched) const {
  return window_ && (watched == window_ || watched == static_cast<QObject*>(window_->windowHandle()));
}

bool InputGuard::eventFilter(QObject* watched, QEvent* e) {
  if (!IsInput(e->type())) return false;
  if (e->type() == QEvent::Close) {
    // Held, not lost: the user who asks to close during a recording wants
    // the recording kept and the program closed.
    if (!held_close_ && IsCloseOfWindow(watched)) {
      held_close_ = watched;
      stop_ = true;
    }
    e->ignore();
    return true;
  }
  if (!stop_) {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      const bool alt_f4 = k->key() == Qt::Key_F4 && (k->modifiers() & Qt::AltModifier) &&
                          !(k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
      if ((k->key() == Qt::Key_Escape || alt_f4) && !k->isAutoRepeat()) {
        stop_ = true;
        stop_key_ = k->key();
        if (alt_f4 && window_) held_close_ = window_.data();
      }
    } else if (e->type() == QEvent::MouseButtonPress ||
               e->type() == QEvent::MouseButtonDblClick) {
      stop_ = true;
      stop_buttons_ |= int(static_cast<QMouseEvent*>(e)->button());
    }
  } else if (e->type() == QEvent::KeyRelease && stop_key_ &&
             static_cast<QKeyEvent*>(e)->key() == stop_key_ &&
             !static_cast<QKeyEvent*>(e)->isAutoRepeat()) {
    stop_key_ = 0;
  } else if (e->type() == QEvent::MouseButtonRelease) {
    stop_buttons_ &= ~int(static_cast<QMouseEvent*>(e)->button());
  }
  // The same event is offered again to each parent it propagates to; all
  // of them are swallowed here.
  return true;
}

bool InputGuard::StopRequested() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return stop_;
}

}  // namespace cap
