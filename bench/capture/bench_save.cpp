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

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "avicap.h"
#include "capture_testing.h"
#include "window_table.h"

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<char> FileBytes(const std::string& path) {
  std::vector<char> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

double RawWrite(const std::string& path, const std::vector<char>& bytes) {
  const double t0 = Now();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0) std::exit(1);
  close(fd);
  return Now() - t0;
}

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
  const std::string ours = dir + "/bench_save.bmp", raw = dir + "/bench_save_raw.bmp";
  auto save = [&](bool dialog) {
    for (int i = 0; i < 3; ++i)
      if (!SendMessageA(cw, WM_CAP_GRAB_FRAME, 0, 0)) std::exit(1);
    if (dialog) DialogOpen(250);
    const double t0 = Now();
    if (!SendMessageA(cw, WM_CAP_FILE_SAVEDIBA, 0, LPARAM(ours.c_str()))) std::exit(1);
    return Now() - t0;
  };
  save(true);
  const std::vector<char> bytes = FileBytes(ours);
  for (const bool dialog : {true, false}) {
    std::vector<double> a, b, ratio;
    for (int r = 0; r < rounds; ++r) {
      // Taking turns at going first, so neither always finds the other's
      // freshly freed pages.
      double ta, tb;
      if (r % 2) {
        tb = RawWrite(raw, bytes);
        ta = save(dialog);
      } else {
        ta = save(dialog);
        tb = RawWrite(raw, bytes);
      }
      a.push_back(ta);
      b.push_back(tb);
      ratio.push_back(ta / tb);
    }
    std::printf("%dx%d MJPEG frame, %s (%zu bytes), %d rounds: save median %.2f ms, raw write+fsync "
                "median %.2f ms, median ratio %.3f%s\n",
                w, h, dialog ? "saved after a dialog" : "saved straight after the burst", bytes.size(),
                rounds, Median(a) * 1e3, Median(b) * 1e3, Median(ratio), dialog ? " (target <= 1.2)" : "");
  }
  SendMessageA(cw, WM_CAP_DRIVER_DISCONNECT, 0, 0);
  delete win::WidgetOf(cw);
  unlink(ours.c_str());
  unlink(raw.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp";
  int i = 1;
  if (argc > 2 && std::strcmp(argv[1], "--dir") == 0) {
    dir = argv[2];
    i = 3;
  }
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
