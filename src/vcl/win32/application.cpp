
#include <algorithm>
#include <cstdio>
#include <exception>

#include "vcl/form_loader.h"
#include "vcl/win32/vcl_internal.h"

#include <commctrl.h>

TApplication* Application = nullptr;

namespace vcl {
namespace {

// The application object exists before WinMain, as the platform's does:
// the program's entry point only initialises and runs it.
TApplication& TheApplication() {
  static TApplication application;
  return application;
}
const bool kCreated = (TheApplication(), true);



// How the program was started: maximised, minimised without activation or
// normally, as the shortcut or the caller asked.
int StartupShowState() {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  return (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWNORMAL;
}

}  // namespace

void Report(const AnsiString& title, const AnsiString& message) noexcept {
  try {
    ShowExceptionReport(title, message);
  } catch (...) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  }
}

int ScreenDpi() {
  WindowDc screen;
  const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  return dpi > 0 ? dpi : 96;
}

HWND OwnerWindow() {
  const HWND active = GetActiveWindow();
  if (active) return active;
  TForm* main = Application ? Application->MainForm() : nullptr;
  return main ? main->Handle : nullptr;
}

void PlaceDialog(HWND dialog, SpareAbove above) {
  RECT frame;
  GetWindowRect(dialog, &frame);
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(OwnerWindow(), MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT& area = mi.rcWork;
  const int x = area.left + std::max(0, int(area.right - area.left - w) / 2);
  const int y = area.top + std::max(0, int(area.bottom - area.top - h) / int(above));
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring Wide(const AnsiString& ansi) {
  if (ansi.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), out.data(), n);
  return out;
}

AnsiString Ansi(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  AnsiString out(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideFromUtf8(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

AnsiString AnsiFromUtf8(const std::string& utf8) { return Ansi(WideFromUtf8(utf8)); }

std::string FormDescriptionText(const std::string& className) {
  if (const char* registered = FormDescription(className)) return registered;
  // Resource names are not case-sensitive; windres stores them upper-case.
  HRSRC res = FindResourceA(nullptr, className.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL data = res ? LoadResource(nullptr, res) : nullptr;
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return {};
  return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, res));
}

void ApplicationImpl::InitializeNative() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  const HINSTANCE self = GetModuleHandleW(nullptr);
  auto load = [self](int cx, int cy) {
    return OwnedIcon(static_cast<HICON>(
        LoadImageW(self, L"MAINICON", IMAGE_ICON, GetSystemMetrics(cx), GetSystemMetrics(cy), 0)));
  };
  icon = load(SM_CXICON, SM_CYICON);
  smallIcon = load(SM_CXSMICON, SM_CYSMICON);
}

void ApplicationImpl::FormLoaded(TForm& form) {
  if (icon) SendMessageW(form.Handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
  if (smallIcon) SendMessageW(form.Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
}

}  // namespace vcl

void TApplication::Run() {
  TForm* main = impl_->mainForm;
  if (!main) return;
  const HWND hwnd = main->Handle;
  switch (vcl::StartupShowState()) {
    case SW_SHOWMINNOACTIVE:
      ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
      break;
    case SW_SHOWMAXIMIZED:
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
      break;
    default:
      main->Show();
      break;
  }
  if (!GetFocus() || GetFocus() == hwnd) main->Impl().FocusFirstButton();
  impl_->running = true;
  MSG msg;
  while (!impl_->terminated && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (main->Impl().PreTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  impl_->running = false;
}

void TApplication::Terminate() {
  impl_->terminated = true;
  if (impl_->running) PostQuitMessage(0);
}
