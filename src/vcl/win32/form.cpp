#include <algorithm>

#include "vcl/win32/hints.h"
#include "vcl/win32/vcl_internal.h"

namespace vcl {
namespace {

constexpr wchar_t kFormClass[] = L"TForm";
constexpr UINT kFreeMessage = WM_APP + 1;

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, msg, wp, lp);
  FormImpl& f = form->Impl();
  switch (msg) {
    case WM_CLOSE:
      // The close box, Alt+F4, the system menu and the task bar's Close all
      // run the form's own Close, which decides what becomes of the window.
      Guarded([form] { form->Close(); });
      return 0;
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED && lp) {
        if (auto* b = dynamic_cast<TButton*>(f.ControlOf(reinterpret_cast<HWND>(lp)))) {
          Guarded([b] { b->Click(); });
          return 0;
        }
      }
      break;
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
      SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_PARENTNOTIFY:
      // A window of another's laid over the form (a capture window) goes on
      // top of the controls it covers.
      if (LOWORD(wp) == WM_CREATE && lp && !f.ControlOf(reinterpret_cast<HWND>(lp)))
        SetWindowPos(reinterpret_cast<HWND>(lp), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    case WM_ACTIVATE:
      // Activated anew with the focus on the form itself: the first enabled
      // button takes it.
      if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) {
        const HWND focus = GetFocus();
        if (!focus || focus == hwnd || !f.FocusedControl()) {
          f.FocusFirstButton();
          if (GetFocus() != hwnd && GetFocus() != nullptr) return 0;
        }
      }
      break;
    case kFreeMessage:
      // Posted by FreeLater: the handler that closed the form has returned.
      delete form;
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

HWND CreateFormWindow() {
  RegisterFormClass();
  // Created hidden; the description gives style, place and size.
  return CreateWindowExW(0, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

SIZE ClientSize(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

void SetClientSize(HWND hwnd, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT WindowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

void MoveTo(HWND hwnd, int x, int y) {
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

FormImpl::FormImpl(TForm& f) : FormBase(f), window(CreateFormWindow()) {
  SetWindowLongPtrW(Hwnd(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&form));
  hints = std::make_unique<Hints>(Hwnd());
}

FormImpl::~FormImpl() {
  hints.reset();
  // Messages sent while the window goes find no form.
  if (Hwnd()) SetWindowLongPtrW(Hwnd(), GWLP_USERDATA, 0);
}

TControl* FormImpl::FocusedControl() const {
  const HWND focus = GetFocus();
  return focus && focus != Hwnd() ? ControlOf(focus) : nullptr;
}

void FormImpl::KeepFocusOff(const TControl& leaving) {
  // The platform hands the focus of a control going away to the form, not
  // to the next control.
  if (leaving.Widget() && GetFocus() == leaving.Widget()) SetFocus(Hwnd());
}

void FormImpl::FocusFirstButton() {
  TControl* first = FirstTabStop();
  SetFocus(first ? first->Widget() : Hwnd());
}

void FormImpl::Minimize() { ShowWindow(Hwnd(), SW_MINIMIZE); }

void FormImpl::FreeLater() { PostMessageW(Hwnd(), kFreeMessage, 0, 0); }

void FormImpl::SetFont(OwnedFont newFont) {
  // The controls take the new font before the old one goes.
  for (TControl* c : Controls()) SendMessageW(c->Widget(), WM_SETFONT, reinterpret_cast<WPARAM>(newFont.get()), TRUE);
  font = std::move(newFont);
}

}  // namespace vcl

TForm::TForm(TComponent* Owner)
    : TComponent(Owner),
      impl_(std::make_unique<vcl::FormImpl>(*this)),
      Handle(impl_->Hwnd()),
      Caption(
          [this] {
            wchar_t text[512] = {};
            GetWindowTextW(impl_->Hwnd(), text, 512);
            return vcl::Ansi(text);
          },
          [this](const AnsiString& v) { SetWindowTextW(impl_->Hwnd(), vcl::Wide(v).c_str()); }),
      Left([this] { return int(vcl::WindowRect(impl_->Hwnd()).left); },
           [this](const int& v) { vcl::MoveTo(impl_->Hwnd(), v, vcl::WindowRect(impl_->Hwnd()).top); }),
      Top([this] { return int(vcl::WindowRect(impl_->Hwnd()).top); },
          [this](const int& v) { vcl::MoveTo(impl_->Hwnd(), vcl::WindowRect(impl_->Hwnd()).left, v); }),
      ClientWidth([this] { return int(vcl::ClientSize(impl_->Hwnd()).cx); },
                  [this](const int& v) { vcl::SetClientSize(impl_->Hwnd(), v, vcl::ClientSize(impl_->Hwnd()).cy); }),
      ClientHeight([this] { return int(vcl::ClientSize(impl_->Hwnd()).cy); },
                   [this](const int& v) { vcl::SetClientSize(impl_->Hwnd(), vcl::ClientSize(impl_->Hwnd()).cx, v); }),
      Visible([this] { return IsWindowVisible(impl_->Hwnd()) != FALSE; },
              [this](const bool& v) {
                if (v) Show();
                else Hide();
              }),
      ShowHint([this] { return impl_->showHint; }, [this](const bool& v) { impl_->SetShowHint(v); }) {}

HWND TForm::Widget() const { return impl_->Hwnd(); }

void TForm::Show() {
  ShowWindow(impl_->Hwnd(), SW_SHOWNORMAL);
  SetForegroundWindow(impl_->Hwnd());
}

void TForm::Hide() { ShowWindow(impl_->Hwnd(), SW_HIDE); }

