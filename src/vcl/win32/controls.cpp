
#include <cctype>

#include "vcl/win32/hints.h"
#include "vcl/win32/vcl_internal.h"

#include <commctrl.h>

namespace vcl {
namespace {

// Controls are windows from the moment they are made; until a form takes
// them they sit, hidden, on this one.
HWND Parking() {
  static HWND parking = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
  return parking;
}

HWND MakeChild(const wchar_t* windowClass, DWORD style) {
  // WS_CLIPSIBLINGS: a capture window laid over a control is not painted over.
  return CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, Parking(),
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

// A plain panel: button face inside a raised outer bevel one pixel wide.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      Painting paint(hwnd);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(paint.dc(), &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(paint.dc(), &r, BDR_RAISEDOUTER, BF_RECT);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

const wchar_t* PanelClass() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"TPanel";
    return RegisterClassW(&wc);
  }();
  return atom ? L"TPanel" : L"STATIC";
}

}  // namespace

ControlImpl::ControlImpl(TControl& c, HWND h) : ControlBase(c), hwnd(h) {}

ControlImpl::~ControlImpl() {
  if (parent && parent->Impl().hints) parent->Impl().hints->Drop(hwnd.get());
}

Bounds ControlImpl::NativeBounds() const {
  if (!hwnd) return {};
  RECT r{};
  GetWindowRect(hwnd.get(), &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd.get()), reinterpret_cast<POINT*>(&r), 2);
  return {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
}

void ControlImpl::SetNativeBounds(const Bounds& b) {
  if (hwnd) MoveWindow(hwnd.get(), b.left, b.top, b.width, b.height, TRUE);
}

void ControlImpl::SetNativeEnabled(bool enabled) {
  if (hwnd) EnableWindow(hwnd.get(), enabled);
}

void ControlImpl::ShowNative(bool shown) {
  if (hwnd) ShowWindow(hwnd.get(), shown ? SW_SHOWNA : SW_HIDE);
}

void ControlImpl::ShowCaption(const AnsiString& text) {
  if (hwnd) SetWindowTextW(hwnd.get(), Wide(text).c_str());
}

void ControlImpl::Reparent(TForm* old) {
  if (!hwnd) return;
  if (old && old->Impl().hints) old->Impl().hints->Drop(hwnd.get());
  ::SetParent(hwnd.get(), parent ? parent->Impl().Hwnd() : Parking());
  if (parent) {
    SendMessageW(hwnd.get(), WM_SETFONT, reinterpret_cast<WPARAM>(parent->Impl().font.get()), FALSE);
    ShowWindow(hwnd.get(), visible ? SW_SHOWNA : SW_HIDE);
  } else {
    ShowWindow(hwnd.get(), SW_HIDE);
  }
}

void ControlImpl::HintChanged() {
  if (parent && parent->Impl().hints) parent->Impl().hints->Update(control);
}

char32_t UpperFirst(std::string_view text) {
  return text.empty() ? 0 : char32_t(std::toupper(static_cast<unsigned char>(text[0])));
}

}  // namespace vcl

// Clicks reach Click() through the form's WM_COMMAND.
TButton::TButton(TComponent* AOwner) : TControl(AOwner, vcl::MakeChild(L"BUTTON", BS_PUSHBUTTON), true) {}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner, vcl::MakeChild(vcl::PanelClass(), 0), false) {}

// SS_LEFT wraps at word breaks inside the control's box.
TStaticText::TStaticText(TComponent* AOwner) : TControl(AOwner, vcl::MakeChild(L"STATIC", SS_LEFT), false) {}
