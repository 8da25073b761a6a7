#include <QCloseEvent>
#include <QApplication>
#include <QWindow>
#include <algorithm>

#include <xcb/xcb.h>

#include "vcl/qt/form_font.h"
#include "vcl/qt/form_keys.h"
#include "vcl/qt/form_widget.h"
#include "vcl/qt/vcl_internal.h"
#include "platform/window_api/linux/window_table.h"

namespace vcl {

FormWidget::FormWidget(TForm& form) : form_(form) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Clicks on the form's background leave the focus where it is, as on
  // the platform; the form takes it only when handed it.
  setFocusPolicy(Qt::NoFocus);
}

void FormWidget::SetClientSize(QSize size) {
  if (minimumSize() == maximumSize()) setFixedSize(size);
  else resize(size);
}

bool FormWidget::event(QEvent* event) {
  // The show event comes before the window is mapped; its window exists by then.
  if (event->type() == QEvent::Show && windowHandle()) windowHandle()->installEventFilter(this);
  return QWidget::event(event);
}

bool FormWidget::eventFilter(QObject* watched, QEvent* event) {
  // The font's family is looked up once the window is on the screen and
  // before anything is painted: the user sees the window sooner, and its
  // first paint already has the font.
  if (event->type() == QEvent::Expose && watched == windowHandle()) {
    watched->removeEventFilter(this);
    LoadDescriptionFonts();
  }
  return QWidget::eventFilter(watched, event);
}

void FormWidget::closeEvent(QCloseEvent* event) {
  // The close box, the window manager's close and Alt+F4 all run the form's
  // own Close; it decides what happens to the window.
  event->ignore();
  // As at a logout: the program ends without the close handler.
  if (SessionEnding() && Application && Application->MainForm() == &form_) {
    Application->Terminate();
    return;
  }
  Guarded([this] { form_.Close(); });
}

namespace {

// Another program may destroy the window system's window of a form (xdotool
// windowclose, a session tool): Qt carries on as if it were there. The form
// is closed instead, as by its close box, rather than left running unseen.
class NativeGoneWatch final : public QAbstractNativeEventFilter {
 public:
  explicit NativeGoneWatch(QWidget* widget) : widget_(widget) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !widget_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* gone = static_cast<const xcb_destroy_notify_event_t*>(message);
    const WId own = widget_->internalWinId();
    if (own && gone->window == own) QCoreApplication::postEvent(widget_, new QCloseEvent);
    return false;
  }

 private:
  QPointer<QWidget> widget_;
};

}  // namespace

FormImpl::FormImpl(TForm& f) : FormBase(f), widget(new FormWidget(f)) {
  keys = std::make_unique<FormKeys>(f);
  goneWatch = std::make_unique<NativeGoneWatch>(widget.data());
  QCoreApplication::instance()->installNativeEventFilter(goneWatch.get());
}

FormImpl::~FormImpl() {
  keys.reset();
  delete widget.data();
}

TControl* FormImpl::FocusedControl() const {
  if (!widget) return nullptr;
  QWidget* focus = widget->focusWidget();
  return focus == widget ? nullptr : ControlOf(focus);
}

void FormImpl::KeepFocusOff(const TControl& leaving) {
  // Qt would hand the focus to the next widget; the platform leaves it on
  // the window until the user or the program gives it to a control.
  QWidget* w = leaving.Widget();
  if (widget && w && widget->focusWidget() == w) widget->setFocus(Qt::OtherFocusReason);
}

void FormImpl::FocusFirstButton() {
  if (TControl* c = FirstTabStop()) c->Widget()->setFocus(Qt::ActiveWindowFocusReason);
}

void FormImpl::SetNativeName(const std::string& name) {
  if (widget) widget->setObjectName(QString::fromStdString(name));
}

void FormImpl::Minimize() { widget->showMinimized(); }

void FormImpl::FreeLater() {
  QMetaObject::invokeMethod(
      qApp, [f = &form, alive = QPointer<QWidget>(widget.data())] { if (alive) delete f; },
      Qt::QueuedConnection);
}

}  // namespace vcl

TForm::TForm(TComponent* Owner)
    : TComponent(Owner),
      impl_(std::make_unique<vcl::FormImpl>(*this)),
      Handle(win::Attach(impl_->widget, nullptr)),
      Caption([this] { return impl_->widget->windowTitle().toStdString(); },
              [this](const AnsiString& v) { impl_->widget->setWindowTitle(QString::fromStdString(v)); }),
      Left([this] { return impl_->widget->x(); },
           [this](const int& v) { impl_->widget->move(v, impl_->widget->y()); }),
      Top([this] { return impl_->widget->y(); },
          [this](const int& v) { impl_->widget->move(impl_->widget->x(), v); }),
      ClientWidth([this] { return impl_->widget->width(); },
                  [this](const int& v) { impl_->widget->SetClientSize(QSize(v, impl_->widget->height())); }),
      ClientHeight([this] { return impl_->widget->height(); },
                   [this](const int& v) { impl_->widget->SetClientSize(QSize(impl_->widget->width(), v)); }),
      Visible([this] { return impl_->widget->isVisible(); },
              [this](const bool& v) {
                if (v) Show();
                else Hide();
              }),
      ShowHint([this] { return impl_->showHint; }, [this](const bool& v) { impl_->SetShowHint(v); }) {}

QWidget* TForm::Widget() const { return impl_->widget.data(); }

void TForm::Show() {
  impl_->widget->show();
  impl_->widget->activateWindow();
}

void TForm::Hide() { impl_->widget->hide(); }
