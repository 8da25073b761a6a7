/*
 * Builds a form's components from its stored description. TApplication::LoadForm fetches the text,
 * vcl::LoadForm parses it and gives the tree to Loader, and OnCreate runs after that. Loader
 * creates a component for each child object through kClasses, binds it to its field and feeds its
 * lines to the setter of its class. Bounds are collected and not applied until Finish knows
 * whether another screen resolution makes them scale. A dfm::Error from parsing or loading leaves
 * as an Exception that names the class and the line.
 */
#include "vcl/form_loader.h"

#include <cmath>
#include <set>
#include <utility>
#include <vector>

// Each back end has its own internal header of this name.
#include "vcl_internal.h"

namespace vcl {
namespace {

using R = ValueReader;

// What a component's lines give besides the properties it has itself.
struct Reading {
  Bounds bounds;
  // The bounds alone cannot tell a Left of 0 from one that was not given, so reading each line
  // sets its flag.
  bool left = false, top = false, width = false, height = false;
  PanelLook panel;
  StaticTextLook text;
  // The first one missing, in this order, or null when all four were read.
  const char* Missing() const {
    return !left ? "Left" : !top ? "Top" : !width ? "Width" : !height ? "Height" : nullptr;
  }
};

// The properties that controls share. False means the name is unknown; the button, panel and
// static text setters end with this call, so their false reaches Component, which reports it. The
// four bounds go into the reading and not onto the control, because Finish may still scale them.
bool SetControl(const R& r, TControl& c, const dfm::Property& p, Reading& in) {
  const std::string& n = p.name;
  // Sizes may not be negative; places may, to start off the form's edge.
  if (n == "Left") in.bounds.left = R::Int(p), in.left = true;
  else if (n == "Top") in.bounds.top = R::Int(p), in.top = true;
  else if (n == "Width") in.bounds.width = R::Int(p, 0), in.width = true;
  else if (n == "Height") in.bounds.height = R::Int(p, 0), in.height = true;
  else if (n == "Enabled") c.Enabled = R::Bool(p);
  else if (n == "Visible") c.Visible = R::Bool(p);
  else if (n == "Hint") c.Hint = AnsiFromUtf8(R::String(p));
  else if (n == "ShowHint") c.ShowHint = R::Bool(p);
  else if (n == "ParentShowHint") c.ParentShowHint = R::Bool(p);
  else if (n == "TabOrder") c.TabOrder = R::Int(p, 0);
  else if (n == "TabStop") c.TabStop = R::Bool(p);
  else if (n == "Caption") c.Caption = AnsiFromUtf8(R::String(p));
  else return false;
  return true;
}

bool SetButton(const R& r, TComponent& c, const dfm::Property& p, Reading& in) {
  // The cast holds because kClasses pairs this setter with the entry that creates a TButton.
  auto& b = static_cast<TButton&>(c);
  if (p.name == "Cancel") b.Cancel = R::Bool(p);
  else if (p.name == "OnClick") b.OnClick = r.Notify(p);
  else return SetControl(r, b, p, in);
  return true;
}

Bevel ReadBevel(const dfm::Property& p) {
  return R::Enum<Bevel>(p, {{"bvNone", Bevel::None}, {"bvLowered", Bevel::Lowered}, {"bvRaised", Bevel::Raised}});
}

// The bevel and border values are gathered in the reading, so the look function gets them together
// after the last line, whatever order they were written in.
bool SetPanel(const R& r, TComponent& c, const dfm::Property& p, Reading& in) {
  if (p.name == "BevelOuter") in.panel.outer = ReadBevel(p);
  else if (p.name == "BevelInner") in.panel.inner = ReadBevel(p);
  else if (p.name == "BevelWidth") in.panel.bevelWidth = R::Int(p, 1, 64);
  else if (p.name == "BorderStyle") in.panel.singleBorder = R::Enum<bool>(p, {{"bsNone", false}, {"bsSingle", true}});
  else return SetControl(r, static_cast<TControl&>(c), p, in);
  return true;
}

bool SetStaticText(const R& r, TComponent& c, const dfm::Property& p, Reading& in) {
  if (p.name == "Alignment") {
    in.text.align = R::Enum<TextAlign>(p, {{"taLeftJustify", TextAlign::Left},
                                           {"taRightJustify", TextAlign::Right},
                                           {"taCenter", TextAlign::Center}});
  } else if (p.name == "AutoSize") {
    // Sizing to the text is not done here: a description keeps its own size.
    if (R::Bool(p)) R::Fail(p, "AutoSize = True is not supported; give the size and AutoSize = False");
  } else if (p.name == "BorderStyle") {
    in.text.border = R::Enum<TextBorder>(
        p, {{"sbsNone", TextBorder::None}, {"sbsSingle", TextBorder::Single}, {"sbsSunken", TextBorder::Sunken}});
  } else {
    return SetControl(r, static_cast<TControl&>(c), p, in);
  }
  return true;
}

// Does not fall back on SetControl, so Width or Caption is an unknown property here. Left and Top
// must still be whole numbers, though their values are dropped.
bool SetSaveDialog(const R& r, TComponent& c, const dfm::Property& p, Reading&) {
  auto& d = static_cast<TSaveDialog&>(c);
  // Left and Top of a component without a window are where it sat on the
  // designer's form: nothing to place.
  if (p.name == "Left" || p.name == "Top") R::Int(p);
  else if (p.name == "DefaultExt") d.DefaultExt = AnsiFromUtf8(R::String(p));
  else if (p.name == "Filter") d.Filter = AnsiFromUtf8(R::String(p));
  else if (p.name == "FileName") d.FileName = AnsiFromUtf8(R::String(p));
  else if (p.name == "Title") d.Title = AnsiFromUtf8(R::String(p));
  else if (p.name == "InitialDir") d.InitialDir = AnsiFromUtf8(R::String(p));
  else if (p.name == "FilterIndex") d.FilterIndex = R::Int(p, 0);
  else return false;
  return true;
}

// The classes a stored description may name: how to create one, which of
// its properties a description may set, and what the toolkit shows of them.
struct ComponentClass {
  const char* name;
  TComponent* (*create)(TForm& owner);
  // False when the class has no such property; a bad value throws instead.
  bool (*set)(const R& r, TComponent& c, const dfm::Property& p, Reading& in);
  // Null when the class needs nothing from the reading but its bounds, if it has any.
  void (*look)(FormBuilder& b, TComponent& c, const Reading& in);
};

// set and look cast to a concrete class without a check, so in each entry they must match what
// create returns.
const ComponentClass kClasses[] = {
    {"TButton", [](TForm& f) -> TComponent* { return new TButton(&f); }, SetButton, nullptr},
    {"TPanel", [](TForm& f) -> TComponent* { return new TPanel(&f); }, SetPanel,
     [](FormBuilder& b, TComponent& c, const Reading& in) { b.Look(static_cast<TPanel&>(c), in.panel); }},
    {"TStaticText", [](TForm& f) -> TComponent* { return new TStaticText(&f); }, SetStaticText,
     [](FormBuilder& b, TComponent& c, const Reading& in) { b.Look(static_cast<TStaticText&>(c), in.text); }},
    {"TSaveDialog", [](TForm& f) -> TComponent* { return new TSaveDialog(&f); }, SetSaveDialog, nullptr},
};

const ComponentClass* FindClass(const std::string& name) {
  for (const ComponentClass& c : kClasses)
    if (name == c.name) return &c;
  return nullptr;
}

class Loader {
 public:
  Loader(TForm& form, const std::string& className, const TPublishedTable& published, int dpi)
      : form_(form), reader_(form, className, published), published_(published), dpi_(dpi),
        builder_(NewFormBuilder(form)) {}

  void Load(const dfm::Object& root) {
    binding_.CheckRoot(root);
    form_.Name = root.name;
    form_.Impl().SetNativeName(root.name);
    // The form's own lines are gathered in state_; font, client size and window are applied from
    // it in Finish, after the children are read.
    for (const dfm::Property& p : root.properties) ReadFormProperty(reader_, state_, p, AnsiFromUtf8);
    for (const dfm::Object& child : root.children) Component(child);
    binding_.CheckAllBound(root);
    Finish();
  }

 private:
  void Component(const dfm::Object& o) {
    const ComponentClass* cls = FindClass(o.className);
    if (!cls) throw dfm::Error(o.line, "unknown class " + o.className + " of '" + o.name + "'");
    // Controls are parented to the form itself, so a nested object is refused, with the line of
    // the first one.
    if (!o.children.empty())
      throw dfm::Error(o.children.front().line, "'" + o.name + "' (" + o.className + ") cannot hold components");
    if (!names_.insert(o.name).second) throw dfm::Error(o.line, "a second component named '" + o.name + "'");

    // The checks above come first, so a refused object creates nothing. An error further down
    // leaves this component with the form; nothing here removes it again.
    TComponent* c = cls->create(form_);  // owned by the form from here on
    c->Name = o.name;
    // Null for a component without a window, such as TSaveDialog, which gets no parent, no native
    // name and no bounds.
    auto* control = dynamic_cast<TControl*>(c);
    if (control) {
      control->Parent = &form_;
      control->Impl().SetNativeName(o.name);
    }
    // The field first: a component of the wrong class is named as such,
    // not by the first of its properties the field's class lacks.
    binding_.Bind(o, c);
    Reading in;
    // Applied in the order written, so a second Left line replaces the first.
    for (const dfm::Property& p : o.properties)
      if (!cls->set(reader_, *c, p, in)) R::Fail(p, o.className + " has no property '" + p.name + "'");
    if (cls->look) cls->look(*builder_, *c, in);
    if (!control) return;
    if (const char* missing = in.Missing())
      throw dfm::Error(o.line, o.className + " '" + o.name + "' has no " + missing);
    placed_.push_back({control, in.bounds});
  }

  void Finish() {
    const FormState& s = state_;
    Size client = builder_->ClientSizeNow();
    // A negative value marks a size the description did not give; the window's present one then
    // stands.
    if (s.clientWidth >= 0) client.width = s.clientWidth;
    if (s.clientHeight >= 0) client.height = s.clientHeight;
    int fontHeight = s.fontHeight;
    // Without a stored text height there is nothing to scale against, and it is the divisor below.
    if (s.textHeight > 0 && dpi_ != s.pixelsPerInch) {
      // Another screen resolution: the font follows it, and if its text
      // height changes the layout follows the text.
      fontHeight = MulDiv(fontHeight, dpi_, s.pixelsPerInch);
      // A font height of -11 stored at 96 comes to -16.5 at 144 and is rounded to -17; the text is
      // then measured at that height.
      const int textHeight = builder_->TextHeight(s, fontHeight);
      // The layout follows the ratio of the text heights, not that of the resolutions: 13 stored
      // and 20 measured scales by 20/13, even where the resolutions give 1.5.
      if (textHeight != s.textHeight) {
        for (auto& [control, bounds] : placed_) bounds = ScaleEdges(bounds, textHeight, s.textHeight);
        client = {MulDiv(client.width, textHeight, s.textHeight), MulDiv(client.height, textHeight, s.textHeight)};
      }
    }
    builder_->ApplyFont(s, fontHeight);
    for (const auto& [control, bounds] : placed_) control->Impl().SetNativeBounds(bounds);
    builder_->ApplyWindow(s, client);
  }

  TForm& form_;
  ValueReader reader_;
  const TPublishedTable& published_;
  int dpi_;
  std::unique_ptr<FormBuilder> builder_;
  FormState state_;
  // Declared after reader_ and published_ because it is built from them, and members are
  // initialised in the order of declaration.
  FieldBinding binding_{reader_, published_};
  std::set<std::string> names_;
  // Controls in the order described, with their bounds as stored until Finish rescales them in
  // place.
  std::vector<std::pair<TControl*, Bounds>> placed_;
};

}  // namespace

int MulDiv(int number, int numerator, int denominator) {
  // Gives -1 for a zero denominator, as the Windows function of this name does.
  if (denominator == 0) return -1;
  // The product is formed in double, so it cannot overflow an int. Halves round away from zero:
  // 16.5 gives 17 and -16.5 gives -17.
  return int(std::llround(double(number) * numerator / denominator));
}

// Scales the edges and derives the size from them, so controls that touch still touch. By 20/13,
// Left 10 and Width 75 give edges 15 and 131, a width of 116, and a neighbour at 85 also lands on
// 131. Scaling the width by itself would give 115 and leave a gap of one pixel.
Bounds ScaleEdges(const Bounds& b, int numerator, int denominator) {
  const int left = MulDiv(b.left, numerator, denominator);
  const int top = MulDiv(b.top, numerator, denominator);
  const int right = MulDiv(b.left + b.width, numerator, denominator);
  const int bottom = MulDiv(b.top + b.height, numerator, denominator);
  return {left, top, right - left, bottom - top};
}

void LoadForm(TForm& form, const std::string& className, std::string_view text,
              const TPublishedTable& published, int screenDpi) {
  try {
    // The whole text is parsed before Load starts, so a syntax error is found before any component
    // is created.
    Loader(form, className, published, screenDpi).Load(dfm::Parse(text));
  } catch (const dfm::Error& e) {
    throw Exception("The stored description of " + className + ", line " + std::to_string(e.line) + ": " +
                    e.what());
  }
}

}  // namespace vcl

void TApplication::LoadForm(TForm& form, const char* className, const TPublishedTable& published) {
  const std::string text = vcl::FormDescriptionText(className);
  if (text.empty()) throw Exception(AnsiString("No stored description is registered for ") + className);
  vcl::LoadForm(form, className, text, published, vcl::ScreenDpi());
  impl_->FormLoaded(form);
  // Reported, not thrown: the window is still created, as on the platform.
  if (form.OnCreate) vcl::Guarded([&form] { form.OnCreate(&form); });
  // Set after OnCreate, so the first form's own handler still finds MainForm() null. A form whose
  // loading threw does not get here, but one whose OnCreate failed does.
  if (!impl_->mainForm) impl_->mainForm = &form;
}
