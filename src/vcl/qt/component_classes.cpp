#include "component_classes.h"

#include <QLabel>

#include "panel_widget.h"
#include "vcl_internal.h"

namespace vcl {
namespace {

using R = ValueReader;

bool SetControl(const R& r, TControl& c, const dfm::Property& p, Placement& place) {
  const std::string& n = p.name;
  // Sizes may not be negative; places may, to start off the form's edge.
  if (n == "Left") place.rect.moveLeft(R::Int(p)), place.left = true;
  else if (n == "Top") place.rect.moveTop(R::Int(p)), place.top = true;
  else if (n == "Width") place.rect.setWidth(R::Int(p, 0)), place.width = true;
  else if (n == "Height") place.rect.setHeight(R::Int(p, 0)), place.height = true;
  else if (n == "Enabled") c.Enabled = R::Bool(p);
  else if (n == "Visible") c.Visible = R::Bool(p);
  else if (n == "Hint") c.Hint = R::String(p);
  else if (n == "ShowHint") c.ShowHint = R::Bool(p);
  else if (n == "ParentShowHint") c.ParentShowHint = R::Bool(p);
  else if (n == "TabOrder") c.TabOrder = R::Int(p, 0);
  else if (n == "TabStop") c.TabStop = R::Bool(p);
  else if (n == "Caption") c.Caption = R::String(p);
  else return false;
  return true;
}

bool SetButton(const R& r, TComponent& c, const dfm::Property& p, Placement& place) {
  auto& b = static_cast<TButton&>(c);
  if (p.name == "Cancel") b.Cancel = R::Bool(p);
  else if (p.name == "OnClick") b.OnClick = r.Notify(p);
  else return SetControl(r, b, p, place);
  return true;
}

Bevel ReadBevel(const dfm::Property& p) {
  return R::Enum<Bevel>(p, {{"bvNone", Bevel::None}, {"bvLowered", Bevel::Lowered}, {"bvRaised", Bevel::Raised}});
}

bool SetPanel(const R& r, TComponent& c, const dfm::Property& p, Placement& place) {
  auto& panel = static_cast<TPanel&>(c);
  auto* w = static_cast<PanelWidget*>(panel.Widget());
  if (p.name == "BevelOuter") w->SetBevels(ReadBevel(p), w->inner(), w->bevelWidth());
  else if (p.name == "BevelInner") w->SetBevels(w->outer(), ReadBevel(p), w->bevelWidth());
  else if (p.name == "BevelWidth") w->SetBevels(w->outer(), w->inner(), R::Int(p, 1, 64));
  else if (p.name == "BorderStyle") w->SetSingleBorder(R::Enum<bool>(p, {{"bsNone", false}, {"bsSingle", true}}));
  else return SetControl(r, panel, p, place);
  return true;
}

bool SetStaticText(const R& r, TComponent& c, const dfm::Property& p, Placement& place) {
  auto& text = static_cast<TStaticText&>(c);
  auto* label = static_cast<QLabel*>(text.Widget());
  if (p.name == "Alignment") {
    const Qt::Alignment h = R::Enum<Qt::Alignment>(
        p, {{"taLeftJustify", Qt::AlignLeft}, {"taRightJustify", Qt::AlignRight}, {"taCenter", Qt::AlignHCenter}});
    label->setAlignment(h | Qt::AlignTop);
  } else if (p.name == "AutoSize") {
    // Sizing to the text is not done here: a description keeps its own size.
    if (R::Bool(p)) R::Fail(p, "AutoSize = True is not supported; give the size and AutoSize = False");
  } else if (p.name == "BorderStyle") {
    const int shape = R::Enum<int>(p, {{"sbsNone", QFrame::NoFrame},
                                       {"sbsSingle", QFrame::Box | QFrame::Plain},
                                       {"sbsSunken", QFrame::Panel | QFrame::Sunken}});
    label->setFrameStyle(shape);
  } else {
    return SetControl(r, text, p, place);
  }
  return true;
}

#if __has_include("vcl_dialogs.h")
bool SetSaveDialog(const R& r, TComponent& c, const dfm::Property& p, Placement&) {
  auto& d = static_cast<TSaveDialog&>(c);
  // Left and Top of a component without a window are where it sat on the
  // designer's form: nothing to place.
  if (p.name == "Left" || p.name == "Top") R::Int(p);
  else if (p.name == "DefaultExt") d.DefaultExt = R::String(p);
  else if (p.name == "Filter") d.Filter = R::String(p);
  else if (p.name == "FileName") d.FileName = R::String(p);
  else if (p.name == "Title") d.Title = R::String(p);
  else if (p.name == "InitialDir") d.InitialDir = R::String(p);
  else if (p.name == "FilterIndex") d.FilterIndex = R::Int(p, 0);
  else return false;
  return true;
}
#endif

const ComponentClass kClasses[] = {
    {"TButton", true, [](TForm& f) -> TComponent* { return new TButton(&f); }, SetButton},
    {"TPanel", true, [](TForm& f) -> TComponent* { return new TPanel(&f); }, SetPanel},
    {"TStaticText", true, [](TForm& f) -> TComponent* { return new TStaticText(&f); }, SetStaticText},
#if __has_include("vcl_dialogs.h")
    {"TSaveDialog", false, [](TForm& f) -> TComponent* { return new TSaveDialog(&f); }, SetSaveDialog},
#endif
};

}  // namespace

const ComponentClass* FindComponentClass(std::string_view name) {
  for (const ComponentClass& c : kClasses)
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace vcl
