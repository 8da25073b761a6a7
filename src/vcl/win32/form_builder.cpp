// The Win32 side of a form built from its stored description: window style
// from the border and its icons, the font, and how static texts look.
#include "vcl/form_loader.h"
#include "vcl/win32/vcl_internal.h"

namespace vcl {
namespace {

OwnedFont MakeFont(const FormState& s, int height) {
  return OwnedFont(CreateFontW(height, 0, 0, 0, s.bold ? FW_BOLD : FW_NORMAL, s.italic, s.underline, s.strikeOut,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, Wide(AnsiFromUtf8(s.fontName)).c_str()));
}

DWORD FrameStyle(const FormState& s) {
  DWORD style = WS_CLIPCHILDREN;
  if (s.border == Border::None) return style | WS_POPUP;
  style |= WS_CAPTION;
  if (s.border == Border::Sizeable) style |= WS_THICKFRAME;
  if (s.systemMenu) {
    style |= WS_SYSMENU;
    // A dialog frame has neither minimise nor maximise.
    if (s.minimize && s.border != Border::Dialog) style |= WS_MINIMIZEBOX;
    if (s.maximize && s.border != Border::Dialog) style |= WS_MAXIMIZEBOX;
  }
  return style;
}

class Win32FormBuilder final : public FormBuilder {
 public:
  explicit Win32FormBuilder(TForm& form) : form_(form) {}

  // The panel draws the one bevel this program's panels have.
  void Look(TPanel&, const PanelLook&) override {}

  void Look(TStaticText& text, const StaticTextLook& look) override {
    const HWND w = text.Widget();
    const LONG_PTR align = look.align == TextAlign::Right ? SS_RIGHT : look.align == TextAlign::Center ? SS_CENTER : SS_LEFT;
    LONG_PTR style = (GetWindowLongPtrW(w, GWL_STYLE) & ~LONG_PTR(SS_TYPEMASK)) | align;
    if (look.border != TextBorder::None) style |= WS_BORDER;
    SetWindowLongPtrW(w, GWL_STYLE, style);
  }

  // A description without a client size gets none.
  Size ClientSizeNow() const override { return {}; }

  int TextHeight(const FormState& s, int height) override {
    const OwnedFont font = MakeFont(s, height);
    WindowDc screen;
    Selected selected(screen.get(), font.get());
    SIZE size{};
    GetTextExtentPoint32W(screen.get(), L"0", 1, &size);
    return size.cy;
  }

  void ApplyFont(const FormState& s, int height) override { form_.Impl().SetFont(MakeFont(s, height)); }

  void ApplyWindow(const FormState& s, Size client) override {
    const HWND hwnd = form_.Handle;
    const DWORD style = FrameStyle(s);
    SetWindowLongPtrW(hwnd, GWL_STYLE, style);
    const bool dialog = s.border == Border::Dialog;
    if (dialog) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, WS_EX_DLGMODALFRAME);
    RECT frame{0, 0, client.width, client.height};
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

 private:
  TForm& form_;
};

}  // namespace

std::unique_ptr<FormBuilder> NewFormBuilder(TForm& form) { return std::make_unique<Win32FormBuilder>(form); }

}  // namespace vcl
