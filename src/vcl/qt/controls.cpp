#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include "panel_widget.h"
#include "vcl_internal.h"

namespace vcl {

ControlImpl::ControlImpl(TControl& control, QWidget* w) : control(control), widget(w) {
  PublishHint();
}

ControlImpl::~ControlImpl() { delete widget.data(); }

void ControlImpl::SetParent(TForm* form) {
  if (form == parent) return;
  if (!form && widget) KeepFocusOffNextOf(widget);
  parent = form;
  if (!widget) return;
  widget->setParent(form ? form->Widget() : nullptr);
  // A widget without a parent would be a window of its own: it is shown
  // only once it sits on a form.
  if (form) widget->setVisible(visible);
  PublishHint();
}

void ControlImpl::KeepFocusOffNextOf(QWidget* w) {
  if (parent) parent->Impl().KeepFocusOffNext(w);
}

void ControlImpl::SetEnabled(bool enabled) {
  if (!widget) return;
  if (!enabled) KeepFocusOffNextOf(widget);
  widget->setEnabled(enabled);
}

void ControlImpl::SetVisible(bool v) {
  visible = v;
  if (!widget || !parent) return;
  if (!v) KeepFocusOffNextOf(widget);
  widget->setVisible(v);
}

bool ControlImpl::EffectiveShowHint() const {
  if (!parentShowHint) return showHint;
  return parent ? parent->Impl().showHint : false;
}

void ControlImpl::PublishHint() {
  if (!widget) return;
  widget->setProperty("vcl_hint", QString::fromStdString(hint));
  widget->setProperty("vcl_showHint", EffectiveShowHint());
}

}  // namespace vcl

using vcl::ControlImpl;

TControl::TControl(TComponent* AOwner, QWidget* widget, bool tabStop)
    : TComponent(AOwner),
      Left([this] { return Widget() ? Widget()->x() : 0; },
           [this](const int& v) { if (Widget()) Widget()->move(v, Widget()->y()); }),
      Top([this] { return Widget() ? Widget()->y() : 0; },
          [this](const int& v) { if (Widget()) Widget()->move(Widget()->x(), v); }),
      Width([this] { return Widget() ? Widget()->width() : 0; },
            [this](const int& v) { if (Widget()) Widget()->resize(v, Widget()->height()); }),
      Height([this] { return Widget() ? Widget()->height() : 0; },
             [this](const int& v) { if (Widget()) Widget()->resize(Widget()->width(), v); }),
      Enabled([this] { return Widget() && Widget()->isEnabled(); },
              [this](const bool& v) { impl_->SetEnabled(v); }),
      Visible([this] { return impl_->visible; }, [this](const bool& v) { impl_->SetVisible(v); }),
      Caption([this] { return impl_->caption; },
              [this](const AnsiString& v) {
                impl_->caption = v;
                if (impl_->showCaption && Widget()) impl_->showCaption(QString::fromStdString(v));
              }),
      Hint([this] { return impl_->hint; },
           [this](const AnsiString& v) {
             impl_->hint = v;
             impl_->PublishHint();
           }),
      ShowHint([this] { return impl_->EffectiveShowHint(); },
               [this](const bool& v) {
                 impl_->showHint = v;
                 impl_->parentShowHint = false;
                 impl_->PublishHint();
               }),
      ParentShowHint([this] { return impl_->parentShowHint; },
                     [this](const bool& v) {
                       if (v) impl_->showHint = impl_->parent ? impl_->parent->Impl().showHint : false;
                       impl_->parentShowHint = v;
                       impl_->PublishHint();
                     }),
      Parent([this] { return impl_->parent; }, [this](TForm* const& f) { impl_->SetParent(f); }),
      TabStop(tabStop),
      impl_(std::make_unique<ControlImpl>(*this, widget)) {}

TControl::~TControl() = default;

QWidget* TControl::Widget() const { return impl_ ? impl_->widget.data() : nullptr; }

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
