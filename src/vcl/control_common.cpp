// Controls as the program sees them, the same on every back end: the
// properties, the hint switches, and the focus rules' choices.
#include <algorithm>

#include "vcl/impl_base.h"
#include "vcl/focus_order.h"
// Each back end has its own internal header of this name.
#include "vcl_internal.h"

namespace vcl {

std::string_view hints::ShortPart(std::string_view hint) { return hint.substr(0, hint.find('|')); }

bool ControlBase::EffectiveShowHint() const {
  if (!parentShowHint) return showHint;
  return parent ? parent->Impl().showHint : false;
}

AnsiString ControlBase::TipText() const {
  if (!parent || !EffectiveShowHint()) return {};
  return AnsiString(hints::ShortPart(hint));
}

void ControlBase::SetParent(TForm* form) {
  if (form == parent) return;
  TForm* old = parent;
  if (old) old->Impl().KeepFocusOff(control);
  parent = form;
  Reparent(old);
  HintChanged();
}

void ControlBase::SetEnabled(bool enabled) {
  if (!enabled && parent) parent->Impl().KeepFocusOff(control);
  SetNativeEnabled(enabled);
}

void ControlBase::SetVisible(bool v) {
  visible = v;
  if (!parent) return;
  if (!v) parent->Impl().KeepFocusOff(control);
  ShowNative(v);
}

void ControlBase::SetCaption(const AnsiString& text) {
  caption = text;
  ShowCaption(text);
}

void ControlBase::SetHint(const AnsiString& text) {
  hint = text;
  HintChanged();
}

void ControlBase::SetShowHint(bool show) {
  showHint = show;
  parentShowHint = false;
  HintChanged();
}

void ControlBase::SetParentShowHint(bool follow) {
  if (follow) showHint = parent ? parent->Impl().showHint : false;
  parentShowHint = follow;
  HintChanged();
}

void ControlBase::FormShowHintChanged(bool show) {
  if (!parentShowHint) return;
  showHint = show;
  HintChanged();
}

std::vector<TControl*> FormBase::Controls() const {
  std::vector<TControl*> out;
  for (int i = 0; i < form.ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(form.Components(i));
    if (c && c->Impl().parent == &form) out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  return out;
}

TControl* FormBase::ControlOf(const NativeWidget* widget) const {
  if (!widget) return nullptr;
  for (TControl* c : Controls())
    if (c->Widget() == widget) return c;
  return nullptr;
}

void FormBase::SetShowHint(bool show) {
  showHint = show;
  for (TControl* c : Controls()) c->Impl().FormShowHintChanged(show);
}

namespace {
bool CanFocus(const TControl* c) { return c->Impl().CanFocus(); }
bool IsTabStop(const TControl* c) { return c->Impl().IsTabStop(); }
}  // namespace

TControl* FormBase::FirstTabStop() const {
  for (TControl* c : Controls())
    if (IsTabStop(c)) return c;
  return nullptr;
}

TControl* FormBase::NextTabStop(bool forward) const {
  return StepFocus(Controls(), FocusedControl(), forward, IsTabStop);
}

TControl* FormBase::NextByArrow(bool forward) const {
  TControl* focused = FocusedControl();
  return focused ? StepFocus(Controls(), focused, forward, CanFocus) : nullptr;
}

TButton* FormBase::CancelButton() const {
  for (TControl* c : Controls()) {
    auto* b = dynamic_cast<TButton*>(c);
    if (b && b->Cancel && CanFocus(b)) return b;
  }
  return nullptr;
}

TButton* FormBase::AcceleratedButton(char32_t letter) const {
  for (TControl* c : Controls()) {
    auto* b = dynamic_cast<TButton*>(c);
    if (b && CanFocus(b) && AcceleratorOf(b->Impl().caption) == letter) return b;
  }
  return nullptr;
}

char32_t AcceleratorOf(std::string_view caption) {
  // '&' is one byte in both of the layer's encodings and never part of
  // another character.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return UpperFirst(caption.substr(i + 1));
  }
  return 0;
}

void ClickByUser(TButton* button) {
  if (button) Guarded([button] { button->Click(); });
}

}  // namespace vcl

namespace {

TProperty<int> BoundsProperty(TControl* c, int vcl::Bounds::*edge) {
  return TProperty<int>([c, edge] { return c->Impl().NativeBounds().*edge; },
                        [c, edge](const int& v) {
                          vcl::Bounds b = c->Impl().NativeBounds();
                          b.*edge = v;
                          c->Impl().SetNativeBounds(b);
                        });
}

}  // namespace

TControl::TControl(TComponent* AOwner, vcl::NativeWidget* widget, bool tabStop)
    : TComponent(AOwner),
      Left(BoundsProperty(this, &vcl::Bounds::left)),
      Top(BoundsProperty(this, &vcl::Bounds::top)),
      Width(BoundsProperty(this, &vcl::Bounds::width)),
      Height(BoundsProperty(this, &vcl::Bounds::height)),
      Enabled([this] { return impl_->NativeEnabled(); }, [this](const bool& v) { impl_->SetEnabled(v); }),
      Visible([this] { return impl_->visible; }, [this](const bool& v) { impl_->SetVisible(v); }),
      Caption([this] { return impl_->caption; }, [this](const AnsiString& v) { impl_->SetCaption(v); }),
      Hint([this] { return impl_->hint; }, [this](const AnsiString& v) { impl_->SetHint(v); }),
      ShowHint([this] { return impl_->EffectiveShowHint(); }, [this](const bool& v) { impl_->SetShowHint(v); }),
      ParentShowHint([this] { return impl_->parentShowHint; },
                     [this](const bool& v) { impl_->SetParentShowHint(v); }),
      Parent([this] { return impl_->parent; }, [this](TForm* const& f) { impl_->SetParent(f); }),
      TabStop(tabStop),
      impl_(std::make_unique<vcl::ControlImpl>(*this, widget)) {}

TControl::~TControl() = default;

vcl::NativeWidget* TControl::Widget() const { return impl_ ? impl_->Native() : nullptr; }
