// What the user waits for after choosing a picture's name: the current
// frame of an MJPEG camera saved as a bitmap through the capture window,
// against a raw write (open, write, fsync, close) of the very bytes that
// came out. Each round grabs a short burst, then keeps the event loop
// turning as a save dialog does while the user types, then saves; and once
// more saving straight after the burst, as a program calling the message
// without a dialog does. Prints figures; never fails.
//   bench_save [--dir DIR] [ROUNDS]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "avicap.h"
#include "capture/facility/capture_testing.h"
#include "raw_write_yardstick.h"
#include "platform/window_api/linux/window_table.h"

namespace {

// The time a save dialog stays open while the user picks a name.
void DialogOpen(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BenchSize(HWND parent, const std::string& dir, int w, int h, int rounds) {
  const std::string setting = "test:size=" + std::to_string(w) + "x" + std::to_string(h) +
                              ",format=mjpeg,pace=0,ring=4";
  cap::testing::UseDrivers(cap::DriversFor(setting.c_str(), nullptr));
  const HWND cw = capCreateCaptureWindowA("bench", WS_CHILD | WS_VISIBLE, 12, 35, 353, 289, parent, 0);
  if (!SendMessageA(cw, WM_CAP_DRIVER_CONNECT, 0, 0)) std::exit(1);
  for (const bool dialog : {true, false}) {
    const auto burst = [&] {
      for (int i = 0; i < 3; ++i)
        if (!SendMessageA(cw, WM_CAP_GRAB_FRAME, 0, 0)) std::exit(1);
      if (dialog) DialogOpen(250);
    };
    const auto save = [&](const std::string& path) {
      return SendMessageA(cw, WM_CAP_FILE_SAVEDIBA, 0, LPARAM(path.c_str())) == TRUE;
    };
    bench::SaveAgainstRawWrite(std::to_string(w) + "x" + std::to_string(h) + " MJPEG frame, " +
                                   (dialog ? "saved after a dialog" : "saved straight after the burst"),
                               dir, rounds, burst, save, dialog ? 1.2 : 0);
  }
  SendMessageA(cw, WM_CAP_DRIVER_DISCONNECT, 0, 0);
  delete win::WidgetOf(cw);
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  const std::string dir = bench::DirArgument(argc, argv, &i);
  const int rounds = i < argc ? std::max(1, std::atoi(argv[i])) : 15;
  QApplication app(argc, argv);
  QWidget parent;
  parent.resize(379, 399);
  parent.show();
  const HWND ph = win::Attach(&parent, nullptr);
  BenchSize(ph, dir, 3840, 2160, rounds);
  BenchSize(ph, dir, 1920, 1080, rounds);
  BenchSize(ph, dir, 640, 480, rounds);
  return 0;
}
