
#include "hints.h"
#include "vcl_internal.h"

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
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT);
      EndPaint(hwnd, &ps);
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

ControlImpl::ControlImpl(TControl& c, HWND h) : control(c), hwnd(h) {}

ControlImpl::~ControlImpl() {
  if (parent && parent->Impl().hints) {
    hint.clear();
    parent->Impl().hints->Update(control);
  }
  if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
}

void ControlImpl::SetParent(TForm* form) {
  if (form == parent || !hwnd) return;
  if (parent && GetFocus() == hwnd) SetFocus(parent->Impl().hwnd);
  if (parent && parent->Impl().hints) {
    TForm* old = parent;
    parent = nullptr;
    old->Impl().hints->Update(control);
  }
  parent = form;
  ::SetParent(hwnd, form ? form->Impl().hwnd : Parking());
  if (form) {
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form->Impl().font), FALSE);
    ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
  } else {
    ShowWindow(hwnd, SW_HIDE);
  }
  HintChanged();
}

void ControlImpl::SetEnabled(bool enabled) {
  if (!hwnd) return;
  // The platform hands the focus of a control being disabled to the form,
  // not to the next control.
  if (!enabled && parent && GetFocus() == hwnd) SetFocus(parent->Impl().hwnd);
  EnableWindow(hwnd, enabled);
}

void ControlImpl::SetVisible(bool v) {
  visible = v;
  if (!hwnd || !parent) return;
  if (!v && GetFocus() == hwnd) SetFocus(parent->Impl().hwnd);
  ShowWindow(hwnd, v ? SW_SHOWNA : SW_HIDE);
}

bool ControlImpl::EffectiveShowHint() const {
  if (!parentShowHint) return showHint;
  return parent ? parent->Impl().showHint : false;
}

RECT ControlImpl::Bounds() const {
  RECT r{};
  if (!hwnd) return r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void ControlImpl::SetBounds(int left, int top, int width, int height) {
  if (hwnd) MoveWindow(hwnd, left, top, width, height, TRUE);
}

void ControlImpl::HintChanged() {
  if (parent && parent->Impl().hints) parent->Impl().hints->Update(control);
}

}  // namespace vcl

using vcl::ControlImpl;

TControl::TControl(TComponent* AOwner, HWND widget, bool tabStop)
    : TComponent(AOwner),
      Left([this] { return int(impl_->Bounds().left); },
           [this](const int& v) {
             const RECT r = impl_->Bounds();
             impl_->SetBounds(v, r.top, r.right - r.left, r.bottom - r.top);
           }),
      Top([this] { return int(impl_->Bounds().top); },
          [this](const int& v) {
            const RECT r = impl_->Bounds();
            impl_->SetBounds(r.left, v, r.right - r.left, r.bottom - r.top);
          }),
      Width([this] { const RECT r = impl_->Bounds(); return int(r.right - r.left); },
            [this](const int& v) {
              const RECT r = impl_->Bounds();
              impl_->SetBounds(r.left, r.top, v, r.bottom - r.top);
            }),
      Height([this] { const RECT r = impl_->Bounds(); return int(r.bottom - r.top); },
             [this](const int& v) {
               const RECT r = impl_->Bounds();
               impl_->SetBounds(r.left, r.top, r.right - r.left, v);
             }),
      Enabled([this] { return impl_->hwnd && IsWindowEnabled(impl_->hwnd); },
              [this](const bool& v) { impl_->SetEnabled(v); }),
      Visible([this] { return impl_->visible; }, [this](const bool& v) { impl_->SetVisible(v); }),
      Caption([this] { return impl_->caption; },
              [this](const AnsiString& v) {
                impl_->caption = v;
                if (impl_->hwnd) SetWindowTextW(impl_->hwnd, vcl::Wide(v).c_str());
              }),
      Hint([this] { return impl_->hint; },
           [this](const AnsiString& v) {
             impl_->hint = v;
             impl_->HintChanged();
           }),
      ShowHint([this] { return impl_->EffectiveShowHint(); },
               [this](const bool& v) {
                 impl_->showHint = v;
                 impl_->parentShowHint = false;
                 impl_->HintChanged();
               }),
      ParentShowHint([this] { return impl_->parentShowHint; },
                     [this](const bool& v) {
                       if (v) impl_->showHint = impl_->parent ? impl_->parent->Impl().showHint : false;
                       impl_->parentShowHint = v;
                       impl_->HintChanged();
                     }),
      Parent([this] { return impl_->parent; }, [this](TForm* const& f) { impl_->SetParent(f); }),
      TabStop(tabStop),
      impl_(std::make_unique<ControlImpl>(*this, widget)) {}

TControl::~TControl() = default;

HWND TControl::Widget() const { return impl_ ? impl_->hwnd : nullptr; }

// Clicks reach Click() through the form's WM_COMMAND.
TButton::TButton(TComponent* AOwner) : TControl(AOwner, vcl::MakeChild(L"BUTTON", BS_PUSHBUTTON), true) {}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner, vcl::MakeChild(vcl::PanelClass(), 0), false) {}

// SS_LEFT wraps at word breaks inside the control's box.
TStaticText::TStaticText(TComponent* AOwner) : TControl(AOwner, vcl::MakeChild(L"STATIC", SS_LEFT), false) {}
