// How long a 101-grab burst takes on the paced test-pattern camera, against
// the 101 frame periods it should take. Prints figures; never fails.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "capture_host.h"

// Each run opens a new capture window and times 101 grabs back to back. A failed grab is only
// counted and the loop goes on, so with a failure count above zero the times also cover grabs that
// brought no frame.
int main(int argc, char** argv) {
  qputenv("BROVELTA_CAMERA", qgetenv("BROVELTA_CAMERA").isEmpty() ? "test" : qgetenv("BROVELTA_CAMERA"));
  QApplication app(argc, argv);
  testsupport::CaptureHost host;
  // An argument of 0, or one that is no number, still gives one run, so the figures below have a
  // value to read.
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const double fps = 30.0;
  std::vector<double> seconds;
  int failures = 0;
  for (int r = 0; r < runs; ++r) {
    const HWND h = host.NewCaptureWindow("bench");
    SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0);
    // Started after the connect, so opening the camera is not part of the burst.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 101; ++i)
      if (!SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0)) ++failures;
    seconds.push_back(t.nsecsElapsed() / 1e9);
    SendMessageA(h, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    delete win::WidgetOf(h);
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  // 101 / 30 = 3.367 s, so the 1.02 target allows about 3.434 s.
  const double ideal = 101 / fps;
  std::printf("burst of 101 grabs, paced test pattern at %.0f fps, %d runs\n", fps, runs);
  std::printf("  min %.3f s  median %.3f s  max %.3f s  (101 frame periods = %.3f s)\n",
              seconds.front(), median, seconds.back(), ideal);
  std::printf("  ratio median / (101/30 s) = %.3f  (target <= 1.02)  failed grabs: %d\n",
              median / ideal, failures);
  return 0;
}
