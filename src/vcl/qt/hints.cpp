// Tips over controls, timed as the platform times them: a first tip after
// the pointer rests, then — while the user keeps gliding from control to
// control — each next one at once, until a key, a click, the wheel or a
// place without a tip breaks the run. Qt's QToolTip works differently (one
// delay per widget, tips follow the pointer), so it is kept out and a small
// window of our own shows the text.
#include "vcl/qt/hints.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "vcl/qt/form_widget.h"
#include "vcl/qt/vcl_internal.h"

namespace {

class TipWindow : public QLabel {
 public:
  TipWindow()
      : QLabel(nullptr, Qt::ToolTip | Qt::BypassGraphicsProxyWidget |
                            Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("vcl_hintWindow"));
    // Never takes the pointer or the focus from the control it explains.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setMargin(2);
    setTextFormat(Qt::PlainText);
  }
};

// The layer's control whose widget `w` is, found through the form it sits
// on; null for any other widget.
const vcl::ControlBase* ControlOf(const QWidget* w) {
  const auto* form = w ? dynamic_cast<const vcl::FormWidget*>(w->window()) : nullptr;
  const TControl* c = form ? form->Form().Impl().ControlOf(w) : nullptr;
  return c ? &c->Impl() : nullptr;
}

QString TipOf(const QWidget* w) {
  const vcl::ControlBase* c = ControlOf(w);
  return c && c->NativeEnabled() ? QString::fromStdString(c->TipText()) : QString();
}

class HintController : public QObject {
 public:
  explicit HintController(QObject* parent) : QObject(parent) {
    pause_.setSingleShot(true);
    hide_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, [this] { Show(); });
    connect(&hide_, &QTimer::timeout, this, [this] { HideTip(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete tip_.data(); });
  }
  ~HintController() override { delete tip_.data(); }

  QLabel* VisibleTip() const { return tip_ && tip_->isVisible() ? tip_.data() : nullptr; }

  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::ToolTip:
        // Our tip takes the place of Qt's for every control of the layer.
        if (o->isWidgetType() && ControlOf(static_cast<QWidget*>(o))) return true;
        break;
      case QEvent::MouseMove:
        // The window sees every move, whether or not a widget tracks them.
        if (auto* window = qobject_cast<QWindow*>(o)) {
          const auto* me = static_cast<QMouseEvent*>(e);
          if (me->buttons() == Qt::NoButton) PointerAt(window, me->globalPosition().toPoint());
        }
        break;
      case QEvent::Enter:
        if (auto* window = qobject_cast<QWindow*>(o))
          PointerAt(window, static_cast<QEnterEvent*>(e)->globalPosition().toPoint());
        break;
      case QEvent::Leave:
      case QEvent::NonClientAreaMouseMove:
        // Off the window's client area: onto its frame or elsewhere.
        if (o->isWindowType() || (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())) {
          if (o != tip_.data() && !(tip_ && o == tip_->windowHandle())) LeaveControls();
        }
        break;
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::Wheel:
        EndRun();
        break;
      case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) LeaveControls();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void PointerAt(QWindow* window, QPoint global) {
    if (tip_ && window == tip_->windowHandle()) return;
    pointer_ = global;
    QWidget* control = ControlAt(window, global);
    if (TipOf(control).isEmpty()) {
      // A place without a tip ends the run.
      control_ = nullptr;
      EndRun();
      return;
    }
    // Resting or moving within the same control changes nothing; a tip
    // shown once does not come back until the pointer has left.
    if (control == control_) return;
    control_ = control;
    HideTip();
    pause_.stop();
    if (inRun_) {
      Show();
    } else {
      pause_.start(vcl::hints::kPauseMs);
    }
  }

  // The control under `global`: the innermost widget that is a control of
  // the layer, so a control's inner parts count as the control.
  static QWidget* ControlAt(QWindow* window, QPoint global) {
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->windowHandle() == window) {
        top = w;
        break;
      }
    }
    if (!top) top = QWidget::find(window->winId());
    if (!top) return nullptr;
    QWidget* w = top->childAt(top->mapFromGlobal(global));
    for (; w && w != top; w = w->parentWidget()) {
      if (ControlOf(w)) return w;
    }
    return nullptr;
  }

  void Show() {
    const QString text = TipOf(control_);
    if (text.isEmpty() || !QApplication::activeWindow()) return;
    if (!tip_) tip_ = new TipWindow;
    tip_->setText(text);
    tip_->adjustSize();
    QScreen* screen = QGuiApplication::screenAt(pointer_);
    if (!screen) screen = control_->screen();
    const QRect area = screen->availableGeometry();
    QRect place(pointer_ + QPoint(0, vcl::hints::kBelowPointer), tip_->size());
    // Kept on the screen; above the pointer when there is no room below.
    if (place.bottom() > area.bottom()) place.moveBottom(pointer_.y() - 1);
    if (place.right() > area.right()) place.moveRight(area.right());
    if (place.left() < area.left()) place.moveLeft(area.left());
    if (place.top() < area.top()) place.moveTop(area.top());
    tip_->move(place.topLeft());
    tip_->show();
    inRun_ = true;
    hide_.start(vcl::hints::kHideMs);
  }

  void HideTip() {
    hide_.stop();
    if (tip_) tip_->hide();
  }

  // The pointer stays where it is, so the current control's tip is done
  // with; the next control waits the full pause again.
  void EndRun() {
    pause_.stop();
    HideTip();
    inRun_ = false;
  }

  void LeaveControls() {
    control_ = nullptr;
    EndRun();
  }

  QPointer<QWidget> control_;  // the control with a tip under the pointer
  bool inRun_ = false;         // a tip has shown since the run began
  QPoint pointer_;
  QTimer pause_;
  QTimer hide_;
  // A top-level window: QApplication deletes those itself when it goes, so
  // the tip is only watched here, and dropped when the event loop ends,
  // while the window system is still there to take it down.
  QPointer<TipWindow> tip_;
};

QPointer<HintController>& Controller() {
  static QPointer<HintController> controller;
  return controller;
}

}  // namespace

namespace vcl {

void InstallHints(QApplication* app) {
  if (!app || Controller()) return;
  auto* controller = new HintController(app);
  app->installEventFilter(controller);
  Controller() = controller;
}

namespace hints {

QLabel* VisibleTip() { return Controller() ? Controller()->VisibleTip() : nullptr; }

}  // namespace hints
}  // namespace vcl
