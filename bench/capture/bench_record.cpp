// Records from the paced test pattern through a capture window, as the
// program does, and reports frames written and dropped and the CPU per
// frame: the whole process's, the pattern's own (painting and encoding, or
// copying from its ring with ring=N) and the facility's, which is the rest.
// Default: 60 s of 1280x720 YUYV at 30 fps. Prints figures; never fails.
//   bench_record [seconds] [camera setting]
//   e.g. bench_record 60 test:size=3840x2160,fps=30,format=mjpeg,ring=60
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

#include "capture_host.h"
#include "media_judge.h"
#include "capture/drivers/pattern.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  const char* setting = argc > 2 ? argv[2] : "test:size=1280x720,fps=30";
  qputenv("BROVELTA_CAMERA", setting);
  QApplication app(argc, argv);
  testsupport::CaptureHost host;
  QWidget& parent = *host.widget();
  const HWND h = host.NewCaptureWindow("bench");
  if (!SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0)) {
    std::printf("cannot connect %s\n", setting);
    return 0;
  }
  QTemporaryDir dir;
  const QByteArray file = dir.filePath("bench.avi").toLocal8Bit();
  SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(file.constData()));
  QTimer::singleShot(seconds * 1000, [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&parent, &press);
  });
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const auto pattern_before = cap::PatternCpuTime();
  QElapsedTimer t;
  t.start();
  const LRESULT ok = SendMessageA(h, WM_CAP_SEQUENCE, 0, 0);
  const double wall = t.nsecsElapsed() / 1e9;
  getrusage(RUSAGE_SELF, &after);
  const double pattern = std::chrono::duration<double>(cap::PatternCpuTime() - pattern_before).count();
  const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                     (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                     (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                     (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
  const QString avi = QString::fromLocal8Bit(file);
  const QVector<quint32> counters = judge::Counters(avi);
  int repeats = 0, gaps = 0;
  for (int i = 1; i < counters.size(); ++i) {
    if (counters[i] == counters[i - 1]) ++repeats;
    // A ring starts over at 1.
    else if (counters[i] != counters[i - 1] + 1 && !(counters[i] == 1 && counters[i - 1] > 1)) ++gaps;
  }
  std::printf("recording %s for %d s: result %s, wall %.2f s\n", setting, seconds, ok ? "TRUE" : "FALSE", wall);
  std::printf("  frames in file %d (expected about %.0f), repeated (dropped) %d, counter gaps %d\n",
              int(counters.size()), wall * 30, repeats, gaps);
  const double frames = counters.isEmpty() ? 1.0 : double(counters.size());
  std::printf("  process CPU %.2f s = %.2f ms per frame; max RSS %ld KiB\n", cpu, cpu * 1000 / frames,
              after.ru_maxrss);
  std::printf("  test pattern CPU %.2f s = %.2f ms per frame; facility CPU %.2f ms per frame\n", pattern,
              pattern * 1000 / frames, (cpu - pattern) * 1000 / frames);
  return 0;
}
