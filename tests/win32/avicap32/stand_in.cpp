// A stand-in for AVICAP32.DLL, for tests under Wine only (Wine's own cannot
// make a capture window): capCreateCaptureWindowA makes a real child
// window that handles the six capture messages the program sends, and every
// capture message is written, with its parameters and result, to
// avicap32.log beside this DLL. Never shipped.
//
// The "camera" is driver 0 alone. Frame n (1 for the first grab after a
// connect) carries n as 24 blocks of 16 x 16 pixels along the top-left
// edge, block 0 the most significant bit, white = 1, as the Linux test
// pattern does.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "avi_writer.h"

namespace {

constexpr UINT kCapStart = WM_USER;
constexpr UINT kConnect = kCapStart + 10, kDisconnect = kCapStart + 11, kSetCaptureFile = kCapStart + 20,
               kSaveDib = kCapStart + 25, kGrab = kCapStart + 60, kSequence = kCapStart + 62;
constexpr int kFrameW = 640, kFrameH = 480, kRate = 15;
// A recording nobody ends stops by itself, so a broken test cannot hang.
constexpr int kMaxRecordingFrames = kRate * 60;

HINSTANCE g_module;

struct Capture {
  bool connected = false;
  unsigned frameNumber = 0;  // of the current frame; 0: none yet
  std::vector<unsigned char> frame;  // bottom-up BGR, rows padded to 4 bytes
  std::string captureFile = "CAPTURE.AVI";
};

int Stride() { return (kFrameW * 3 + 3) & ~3; }

void Log(const char* format, ...) {
  char path[MAX_PATH];
  GetModuleFileNameA(g_module, path, MAX_PATH);
  char* slash = std::strrchr(path, '\\');
  std::strcpy(slash ? slash + 1 : path, "avicap32.log");
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fclose(f);
}

void Paint(Capture& c, unsigned n) {
  c.frame.assign(size_t(Stride()) * kFrameH, 0);
  for (int y = 0; y < kFrameH; ++y) {
    unsigned char* row = &c.frame[size_t(kFrameH - 1 - y) * Stride()];
    for (int x = 0; x < kFrameW; ++x) {
      // Moving bars under the counter, so frames differ to the eye too.
      const int bar = ((x + int(n) * 4) / 40) % 8;
      unsigned char b = (bar & 1) ? 255 : 40, g = (bar & 2) ? 255 : 40, r = (bar & 4) ? 255 : 40;
      if (y < 16 && x < 24 * 16) {
        const int bit = 23 - x / 16;
        b = g = r = ((n >> bit) & 1) ? 255 : 0;
      }
      row[x * 3] = b, row[x * 3 + 1] = g, row[x * 3 + 2] = r;
    }
  }
  c.frameNumber = n;
}

BITMAPINFOHEADER Header() {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = kFrameW;
  h.biHeight = kFrameH;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(Stride() * kFrameH);
  return h;
}

bool SaveDib(const Capture& c, const char* path) {
  if (c.frame.empty() || !path) return false;
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const BITMAPINFOHEADER info = Header();
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + info.biSizeImage;
  DWORD written = 0;
  bool ok = WriteFile(f, &file, sizeof file, &written, nullptr) && written == sizeof file &&
            WriteFile(f, &info, sizeof info, &written, nullptr) && written == sizeof info &&
            WriteFile(f, c.frame.data(), DWORD(c.frame.size()), &written, nullptr) && written == c.frame.size();
  ok = CloseHandle(f) && ok;
  return ok;
}

// Video for Windows' defaults: Esc or a mouse button ends a recording,
// whether it is down now, went down since the last look, or waits in the
// queue.
bool Ended() {
  bool ended = false;
  for (int key : {VK_ESCAPE, VK_LBUTTON, VK_RBUTTON}) ended = (GetAsyncKeyState(key) & 0x8001) || ended;
  return ended;
}

// The keys and clicks that end the recording are the recording's: they
// must not reach the program's window afterwards.
bool DrainInput() {
  bool ended = false;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
    ended = ended || (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE);
  while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
    ended = ended || msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN;
  return ended;
}

bool Sequence(HWND hwnd, Capture& c) {
  if (!c.connected) return false;
  AviWriter avi;
  if (!avi.Open(c.captureFile.c_str(), kFrameW, kFrameH, kRate)) return false;
  const DWORD start = GetTickCount();
  unsigned n = 0;
  bool ok = true;
  Ended();  // forgets presses from before the recording
  while (ok && n < unsigned(kMaxRecordingFrames)) {
    Paint(c, c.frameNumber + 1);
    ok = avi.Add(c.frame.data(), c.frame.size());
    ++n;
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    const bool asked = DrainInput();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    if (asked || Ended()) break;
    const DWORD due = start + n * 1000 / kRate, now = GetTickCount();
    if (int(due - now) > 0) Sleep(due - now);
  }
  return avi.Close() && ok;
}

LRESULT CALLBACK CaptureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* c = reinterpret_cast<Capture*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) {
    Log("destroy hwnd=%p", static_cast<void*>(hwnd));
    delete c;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  if (!c) return DefWindowProcA(hwnd, msg, wp, lp);
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    if (c->frame.empty()) {
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    } else {
      BITMAPINFOHEADER info = Header();
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchDIBits(dc, 0, 0, r.right, r.bottom, 0, 0, kFrameW, kFrameH, c->frame.data(),
                    reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg < kCapStart || msg > kCapStart + 0xFF) return DefWindowProcA(hwnd, msg, wp, lp);

  LRESULT result = FALSE;
  const char* path = reinterpret_cast<const char*>(lp);
  switch (msg) {
    case kConnect:
      c->connected = wp == 0;
      if (c->connected) c->frameNumber = 0;
      result = c->connected;
      break;
    case kDisconnect:
      result = c->connected;
      c->connected = false;
      break;
    case kGrab:
      if (c->connected) {
        Paint(*c, c->frameNumber + 1);
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
        result = TRUE;
      }
      break;
    case kSaveDib:
      result = SaveDib(*c, path);
      break;
    case kSetCaptureFile:
      if (path && *path) {
        c->captureFile = path;
        result = TRUE;
      }
      break;
    case kSequence:
      result = Sequence(hwnd, *c);
      break;
  }
  if (msg == kSaveDib || msg == kSetCaptureFile)
    Log("msg hwnd=%p %u wParam=%lu path=\"%s\" result=%ld", static_cast<void*>(hwnd), msg,
        static_cast<unsigned long>(wp), path ? path : "", static_cast<long>(result));
  else
    Log("msg hwnd=%p %u wParam=%lu lParam=%ld result=%ld frame=%u", static_cast<void*>(hwnd), msg,
        static_cast<unsigned long>(wp), static_cast<long>(lp), static_cast<long>(result), c->frameNumber);
  return result;
}

}  // namespace

extern "C" __declspec(dllexport) HWND WINAPI capCreateCaptureWindowA(LPCSTR name, DWORD style, int x, int y,
                                                                      int width, int height, HWND parent, int id) {
  static const ATOM atom = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CaptureProc;
    wc.hInstance = g_module;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = "ClsCapWin";
    return RegisterClassA(&wc);
  }();
  HWND hwnd = atom ? CreateWindowExA(0, "ClsCapWin", name, style, x, y, width, height, parent,
                                     reinterpret_cast<HMENU>(INT_PTR(id)), g_module, nullptr)
                   : nullptr;
  if (hwnd) SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Capture));
  Log("create hwnd=%p name=\"%s\" style=0x%08lx x=%d y=%d w=%d h=%d parent=%p id=%d", static_cast<void*>(hwnd),
      name ? name : "", static_cast<unsigned long>(style), x, y, width, height, static_cast<void*>(parent), id);
  return hwnd;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  return TRUE;
}
