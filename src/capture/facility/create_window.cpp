#include <QWidget>

#include "avicap.h"
#include "capture/facility/capture_testing.h"
#include "capture/facility/capture_window.h"
#include "platform/window_api/linux/window_table.h"

namespace cap::testing {
namespace {
bool g_refuse_windows = false;
}
void RefuseCaptureWindows(bool refuse) { g_refuse_windows = refuse; }
}  // namespace cap::testing

HWND capCreateCaptureWindowA(LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                             int nWidth, int nHeight, HWND hwndParent, int nID) {
  if (cap::testing::g_refuse_windows) return 0;
  QWidget* parent = win::WidgetOf(hwndParent);
  if (!parent || nWidth < 0 || nHeight < 0) return 0;
  // Owned by the parent widget: it goes when its window goes, as a child
  // window does; the program never destroys one itself.
  auto* window = new cap::CaptureWindow(
      parent, QString::fromLocal8Bit(lpszWindowName ? lpszWindowName : ""));
  window->setGeometry(x, y, nWidth, nHeight);
  const HWND handle = win::Attach(window, window);
  window->SetHandle(handle);
  if (dwStyle & WS_VISIBLE) {
    window->show();
    window->raise();
  }
  return handle;
}
