// The yardstick for the Windows start-up benchmark: a window with one
// button, built the same way as the program, that does nothing else.
#include <windows.h>

static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI WinMain(HINSTANCE self, HINSTANCE, LPSTR, int show) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = self;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"Minimal";
  RegisterClassW(&wc);
  RECT r{0, 0, 379, 399};
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd = CreateWindowW(L"Minimal", L"Minimal", style, 267, 113, r.right - r.left, r.bottom - r.top, nullptr,
                            nullptr, self, nullptr);
  CreateWindowW(L"BUTTON", L"Cerrar", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 13, 8, 90, 25, hwnd, nullptr, self,
                nullptr);
  ShowWindow(hwnd, show);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
