// A form built from its stored description on Win32 windows: window style
// from the border and its icons, the font and the platform's rule for
// another screen resolution, each control's class, place and texts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "description_values.h"
#include "form_state.h"
#include "hints.h"
#include "vcl_internal.h"

namespace vcl {
namespace {

using R = ValueReader;

HFONT MakeFont(const FormState& s, int height) {
  return CreateFontW(height, 0, 0, 0, s.bold ? FW_BOLD : FW_NORMAL, s.italic, s.underline, s.strikeOut,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, Wide(AnsiFromUtf8(s.fontName)).c_str());
}

// The height of the text "0" in `font`: what TextHeight recorded.
int TextHeightOf(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, L"0", 1, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cy;
}

RECT ScaleEdges(const RECT& r, int numerator, int denominator) {
  return {MulDiv(r.left, numerator, denominator), MulDiv(r.top, numerator, denominator),
          MulDiv(r.right, numerator, denominator), MulDiv(r.bottom, numerator, denominator)};
}

class Loader {
 public:
  Loader(TForm& form, const std::string& className, const TPublishedTable& published, int dpi)
      : form_(form), reader_(form, className, published), published_(published), dpi_(dpi) {}

  void Load(const dfm::Object& root) {
    binding_.CheckRoot(root);
    form_.Name = root.name;
    for (const dfm::Property& p : root.properties) ReadFormProperty(reader_, state_, p, AnsiFromUtf8);
    for (const dfm::Object& child : root.children) Component(child);
    binding_.CheckAllBound(root);
    Finish();
  }

 private:
  TComponent* Create(const dfm::Object& o) {
    if (o.className == "TButton") return new TButton(&form_);
    if (o.className == "TPanel") return new TPanel(&form_);
    if (o.className == "TStaticText") return new TStaticText(&form_);
    if (o.className == "TSaveDialog") return new TSaveDialog(&form_);
    throw dfm::Error(o.line, "unknown class " + o.className + " of '" + o.name + "'");
  }

  void Component(const dfm::Object& o) {
    if (!o.children.empty())
      throw dfm::Error(o.children.front().line, "'" + o.name + "' (" + o.className + ") cannot hold components");
    if (!names_.insert(o.name).second) throw dfm::Error(o.line, "a second component named '" + o.name + "'");
    TComponent* c = Create(o);  // owned by the form from here on
    c->Name = o.name;
    auto* control = dynamic_cast<TControl*>(c);
    if (control) control->Parent = &form_;
    binding_.Bind(o, c);
    RECT place{};
    bool given[4] = {};
    for (const dfm::Property& p : o.properties)
      if (!(control ? ControlProperty(*control, p, place, given) : DialogProperty(*c, p)))
        R::Fail(p, o.className + " has no property '" + p.name + "'");
    if (!control) return;
    const char* names[] = {"Left", "Top", "Width", "Height"};
    for (int i = 0; i < 4; ++i)
      if (!given[i]) throw dfm::Error(o.line, o.className + " '" + o.name + "' has no " + names[i]);
    placed_.push_back({control, place});
  }

  bool ControlProperty(TControl& c, const dfm::Property& p, RECT& place, bool given[4]) {
    const std::string& n = p.name;
    if (n == "Left") place.left = R::Int(p), given[0] = true;
    else if (n == "Top") place.top = R::Int(p), given[1] = true;
    else if (n == "Width") place.right = R::Int(p, 0), given[2] = true;
    else if (n == "Height") place.bottom = R::Int(p, 0), given[3] = true;
    else if (n == "Enabled") c.Enabled = R::Bool(p);
    else if (n == "Visible") c.Visible = R::Bool(p);
    else if (n == "Hint") c.Hint = AnsiFromUtf8(R::String(p));
    else if (n == "ShowHint") c.ShowHint = R::Bool(p);
    else if (n == "ParentShowHint") c.ParentShowHint = R::Bool(p);
    else if (n == "TabOrder") c.TabOrder = R::Int(p, 0);
    else if (n == "TabStop") c.TabStop = R::Bool(p);
    else if (n == "Caption") c.Caption = AnsiFromUtf8(R::String(p));
    else if (auto* b = dynamic_cast<TButton*>(&c)) {
      if (n == "Cancel") b->Cancel = R::Bool(p);
      else if (n == "OnClick") b->OnClick = reader_.Notify(p);
      else return false;
    } else if (dynamic_cast<TPanel*>(&c)) {
      // The panel draws the one bevel this program's panels have.
      if (n == "BevelOuter" || n == "BevelInner" || n == "BorderStyle") R::Identifier(p);
      else if (n == "BevelWidth") R::Int(p, 1, 64);
      else return false;
    } else if (dynamic_cast<TStaticText*>(&c)) {
      if (n == "Alignment") {
        const LONG_PTR align = R::Enum<LONG_PTR>(p, {{"taLeftJustify", SS_LEFT}, {"taRightJustify", SS_RIGHT},
                                                     {"taCenter", SS_CENTER}});
        const LONG_PTR style = GetWindowLongPtrW(c.Widget(), GWL_STYLE) & ~LONG_PTR(SS_TYPEMASK);
        SetWindowLongPtrW(c.Widget(), GWL_STYLE, style | align);
      } else if (n == "AutoSize") {
        if (R::Bool(p)) R::Fail(p, "AutoSize = True is not supported; give the size and AutoSize = False");
      } else if (n == "BorderStyle") {
        const bool border = R::Enum<bool>(p, {{"sbsNone", false}, {"sbsSingle", true}, {"sbsSunken", true}});
        if (border) SetWindowLongPtrW(c.Widget(), GWL_STYLE, GetWindowLongPtrW(c.Widget(), GWL_STYLE) | WS_BORDER);
      } else {
        return false;
      }
    } else {
      return false;
    }
    return true;
  }

  static bool DialogProperty(TComponent& c, const dfm::Property& p) {
    auto* d = dynamic_cast<TSaveDialog*>(&c);
    if (!d) return false;
    const std::string& n = p.name;
    if (n == "Left" || n == "Top") R::Int(p);
    else if (n == "DefaultExt") d->DefaultExt = AnsiFromUtf8(R::String(p));
    else if (n == "Filter") d->Filter = AnsiFromUtf8(R::String(p));
    else if (n == "FileName") d->FileName = AnsiFromUtf8(R::String(p));
    else if (n == "Title") d->Title = AnsiFromUtf8(R::String(p));
    else if (n == "InitialDir") d->InitialDir = AnsiFromUtf8(R::String(p));
    else if (n == "FilterIndex") d->FilterIndex = R::Int(p, 0);
    else return false;
    return true;
  }

  void Finish() {
    const FormState& s = state_;
    const HWND hwnd = form_.Handle;
    DWORD style = WS_CLIPCHILDREN;
    const bool dialog = s.border == Border::Dialog;
    if (s.border == Border::None) {
      style |= WS_POPUP;
    } else {
      style |= WS_CAPTION;
      if (s.border == Border::Sizeable) style |= WS_THICKFRAME;
      if (s.systemMenu) {
        style |= WS_SYSMENU;
        if (s.minimize && !dialog) style |= WS_MINIMIZEBOX;
        if (s.maximize && !dialog) style |= WS_MAXIMIZEBOX;
      }
    }
    SetWindowLongPtrW(hwnd, GWL_STYLE, style);
    if (dialog) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, WS_EX_DLGMODALFRAME);

    int width = s.clientWidth, height = s.clientHeight;
    HFONT font = MakeFont(s, s.fontHeight);
    if (s.textHeight > 0 && dpi_ != s.pixelsPerInch) {
      // Another screen resolution: the font follows it, and if its text
      // height changes the layout follows the text.
      DeleteObject(font);
      font = MakeFont(s, MulDiv(s.fontHeight, dpi_, s.pixelsPerInch));
      const int newTextHeight = TextHeightOf(font);
      if (newTextHeight != s.textHeight) {
        for (auto& [control, rect] : placed_) {
          const RECT r{rect.left, rect.top, rect.left + rect.right, rect.top + rect.bottom};
          const RECT scaled = ScaleEdges(r, newTextHeight, s.textHeight);
          rect = {scaled.left, scaled.top, scaled.right - scaled.left, scaled.bottom - scaled.top};
        }
        if (width >= 0) width = MulDiv(width, newTextHeight, s.textHeight);
        if (height >= 0) height = MulDiv(height, newTextHeight, s.textHeight);
      }
    }
    form_.Impl().SetFont(font);
    // rect holds left, top, width, height.
    for (auto& [control, rect] : placed_) control->Impl().SetBounds(rect.left, rect.top, rect.right, rect.bottom);

    RECT frame{0, 0, std::max(width, 0), std::max(height, 0)};
    AdjustWindowRectEx(&frame, style, FALSE, DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, s.left, s.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (s.border == Border::Single || dialog) {
      // Fixed size: no Size command in the system menu either.
      if (HMENU menu = GetSystemMenu(hwnd, FALSE)) {
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        if (!(style & WS_MAXIMIZEBOX)) DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
      }
    }
  }

  TForm& form_;
  ValueReader reader_;
  const TPublishedTable& published_;
  int dpi_;
  FormState state_;
  FieldBinding binding_{reader_, published_};
  std::set<std::string> names_;
  std::vector<std::pair<TControl*, RECT>> placed_;
};

}  // namespace

void LoadFormDescription(TForm& form, const std::string& className, const std::string& text,
                         const TPublishedTable& published, int screenDpi) {
  try {
    Loader(form, className, published, screenDpi).Load(dfm::Parse(text));
  } catch (const dfm::Error& e) {
    throw Exception("The stored description of " + className + ", line " + std::to_string(e.line) + ": " +
                    e.what());
  }
}

}  // namespace vcl
