#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include "vcl/qt/panel_widget.h"
#include "vcl/qt/vcl_internal.h"

namespace vcl {

ControlImpl::ControlImpl(TControl& control, QWidget* w) : ControlBase(control), widget(w) {}

ControlImpl::~ControlImpl() { delete widget.data(); }

Bounds ControlImpl::NativeBounds() const {
  if (!widget) return {};
  const QRect r = widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

void ControlImpl::SetNativeBounds(const Bounds& b) {
  if (widget) widget->setGeometry(b.left, b.top, b.width, b.height);
}

void ControlImpl::SetNativeName(const std::string& name) {
  if (widget) widget->setObjectName(QString::fromStdString(name));
}

void ControlImpl::SetNativeEnabled(bool enabled) {
  if (widget) widget->setEnabled(enabled);
}

void ControlImpl::ShowNative(bool shown) {
  if (widget) widget->setVisible(shown);
}

void ControlImpl::ShowCaption(const AnsiString& text) {
  if (showCaption && widget) showCaption(QString::fromStdString(text));
}

void ControlImpl::Reparent(TForm*) {
  if (!widget) return;
  widget->setParent(parent ? parent->Widget() : nullptr);
  // A control keeps the size it is given, as on the platform; Qt would fit
  // a widget not sized yet to its text when shown, reading the system's
  // whole font list before the form is even on the screen.
  if (!widget->testAttribute(Qt::WA_Resized)) widget->resize(widget->size());
  // A widget without a parent would be a window of its own: it is shown
  // only once it sits on a form.
  if (parent) widget->setVisible(visible);
}

char32_t UpperFirst(std::string_view text) {
  const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  return s.isEmpty() ? 0 : s[0].toUpper().unicode();
}

}  // namespace vcl

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new QPushButton, true) {
  auto* button = static_cast<QPushButton*>(Widget());
  Impl().showCaption = [button](const QString& text) {
    button->setText(text);
    // Qt would add its own Alt+letter shortcut: the form handles the
    // letters itself, alone and with Alt, by the platform's rules.
    button->setShortcut(QKeySequence());
  };
  QObject::connect(button, &QPushButton::clicked, button, [this] { vcl::Guarded([this] { Click(); }); });
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner, new vcl::PanelWidget, false) {
  auto* panel = static_cast<vcl::PanelWidget*>(Widget());
  Impl().showCaption = [panel](const QString& text) { panel->SetCaption(text); };
}

TStaticText::TStaticText(TComponent* AOwner) : TControl(AOwner, new QLabel, false) {
  auto* label = static_cast<QLabel*>(Widget());
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  label->setFocusPolicy(Qt::NoFocus);
  Impl().showCaption = [label](const QString& text) { label->setText(text); };
}
