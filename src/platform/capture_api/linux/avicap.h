// Linux side of the capture API, ours: create a capture window, then drive
// it with synchronous capture messages sent through SendMessageA. The
// capture facility (src/capture/facility) answers them; on Windows
// capture_api/windows/avicap.h names the system's AVICAP32 instead.
#pragma once

#include "winapi.h"

constexpr UINT WM_CAP_START = 0x0400;
// wParam: driver index 0-9. TRUE when connected; a second connect first
// disconnects the driver that is there.
constexpr UINT WM_CAP_DRIVER_CONNECT = WM_CAP_START + 10;
constexpr UINT WM_CAP_DRIVER_DISCONNECT = WM_CAP_START + 11;
// lParam: zero-terminated 8-bit path. Stores the name only.
constexpr UINT WM_CAP_FILE_SET_CAPTURE_FILEA = WM_CAP_START + 20;
// lParam: zero-terminated 8-bit path. Writes the current frame as a bitmap.
constexpr UINT WM_CAP_FILE_SAVEDIBA = WM_CAP_START + 25;
// Fetches one frame, shows it before returning and holds it as the current
// frame. Never waits without bound.
constexpr UINT WM_CAP_GRAB_FRAME = WM_CAP_START + 60;
// Records into the capture file until Esc, a mouse click, a full disk or a
// lost camera ends it; returns when the file is complete. A request to close
// the top-level window ends it too, and is delivered after the return.
constexpr UINT WM_CAP_SEQUENCE = WM_CAP_START + 62;

// A child of the live window `hwndParent`, laid at x, y in its client area;
// shown when dwStyle has WS_VISIBLE. Returns 0 when it cannot be made.
HWND capCreateCaptureWindowA(LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                             int nWidth, int nHeight, HWND hwndParent, int nID);
