// What sound costs a recording. Starts a private sound server whose source
// clicks on every whole second, records through a capture window without
// sound and then with it, and prints for each: process CPU per second, the
// sound client's own thread CPU, frames written and dropped, and (with
// sound) the offset between each flash of the pattern and its click, read
// from the file. Prints figures; never fails.
//   bench_sound [seconds] [camera setting] [feeder period ms] [both|sound] [server] [quantum[,quantum...]]
// The server: pulseaudio (the default), pipewire-pulse (PipeWire's pulse
// server, its source the click node timed by the graph and announcing a
// sound card's capture latency), pipewire-pulse-no-latency (the click node
// announcing none), or pipewire-pulse-pipe (the same server, its own pipe
// source); on PipeWire a quantum forces the graph's (clock.force-quantum),
// and several are forced in turn, the next every minute of the recording,
// half a second after a click. The feeder's
// period (for the pipe sources): 10 ms loads the sound client as a microphone does
// (for cost); 1 ms keeps the test source's own timing error out of the
// offsets (for sync).
#include <dirent.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "capture_host.h"
#include "media_judge.h"
#include "sound_judge.h"
#include "sound_server.h"

namespace {

double ProcessCpu() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
}

// CPU seconds of this process's threads named `name` (libpulse calls its
// loop thread "threaded-ml").
double ThreadCpu(const char* name) {
  double total = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  const double tick = double(sysconf(_SC_CLK_TCK));
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(base + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    total += (utime + stime) / tick;
  }
  closedir(d);
  return total;
}

// Resident memory of this process, in MiB.
double RssMib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return -1;
}

double Median(QVector<double> v) {
  if (v.isEmpty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  const char* setting = argc > 2 ? argv[2] : "test:size=1280x720,fps=30,flash";
  const int period_ms = argc > 3 ? atoi(argv[3]) : 10;
  const bool both = argc <= 4 || std::string(argv[4]) != "sound";
  qputenv("BROVELTA_CAMERA", setting);
  QApplication app(argc, argv);
  judge::Server which = judge::Server::PulseAudio;
  if (argc > 5 && !judge::ServerByName(argv[5], &which)) {
    std::printf("unknown server %s\n", argv[5]);
    return 0;
  }
  judge::SoundServer server(48000, which, period_ms);
  if (!server.ok()) {
    std::printf("no sound server: %s\n", qPrintable(server.error()));
    return 0;
  }
  // As a desktop session has them: the pulse server and, on PipeWire, the
  // graph behind it.
  qputenv("PULSE_SERVER", server.address().toUtf8());
  qputenv("XDG_RUNTIME_DIR", server.runtimeDir().toUtf8());
  QList<int> quanta;
  if (argc > 6)
    for (const QString& q : QString(argv[6]).split(',')) quanta << q.toInt();
  const int quantum = quanta.isEmpty() ? 0 : quanta.first();
  if (quantum > 0 && !server.ForceQuantum(quantum)) std::printf("could not force quantum %d\n", quantum);
  QThread::msleep(2000);

  testsupport::CaptureHost host;
  QWidget& parent = *host.widget();
  QTemporaryDir dir;
  for (const char* mode : {"none", "auto"}) {
    if (!both && std::string(mode) == "none") continue;
    qputenv("BROVELTA_AUDIO", mode);
    const HWND h = host.NewCaptureWindow("bench");
    if (!SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0)) {
      std::printf("cannot connect %s\n", setting);
      return 0;
    }
    const QByteArray file = dir.filePath(QString("bench-%1.avi").arg(mode)).toLocal8Bit();
    SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(file.constData()));
    double sound_thread = 0;
    // Memory a minute in (everything allocated once is there by then), at
    // its highest, and at the end.
    double rss_minute = -1, rss_max = 0, rss_end = 0;
    QElapsedTimer since;
    since.start();
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      const double rss = RssMib();
      if (rss_minute < 0 && since.elapsed() >= 60'000) rss_minute = rss;
      rss_max = std::max(rss_max, rss);
      rss_end = rss;
    });
    sampler.start(5000);
    // The quantum changed while recording, between clicks (on whole seconds).
    int changes = 0;
    QTimer changer;
    // A coarse timer could move a change of a minute by seconds, onto a click.
    changer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&changer, &QTimer::timeout, [&] {
      const int q = quanta[++changes % quanta.size()];
      if (!server.ForceQuantum(q)) std::printf("could not force quantum %d\n", q);
      changer.setInterval(60'000);
    });
    if (quanta.size() > 1) {
      const qint64 into_second = (QDeadlineTimer::current().deadlineNSecs() / 1'000'000) % 1000;
      changer.start(int(60'000 - into_second + 500));
    }
    QTimer::singleShot(seconds * 1000, [&] {
      sound_thread = ThreadCpu("threaded-ml");
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&parent, &press);
    });
    const double cpu0 = ProcessCpu();
    QElapsedTimer t;
    t.start();
    const LRESULT ok = SendMessageA(h, WM_CAP_SEQUENCE, 0, 0);
    const double wall = t.nsecsElapsed() / 1e9;
    sampler.stop();
    changer.stop();
    const double cpu = ProcessCpu() - cpu0;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&parent, &release);
    SendMessageA(h, WM_CAP_DRIVER_DISCONNECT, 0, 0);

    const QString avi = QString::fromLocal8Bit(file);
    // White frames carry no readable counter but use up a number; a frame
    // missing shows as a jump in the others, a frame repeated as a repeat.
    int repeats = 0, gaps = 0, whites = 0;
    qint64 previous = -1;
    for (quint32 c : judge::Counters(avi)) {
      if (c == 0xFFFFFFu) {
        ++whites;
        continue;
      }
      if (previous >= 0 && c == previous) ++repeats;
      else if (previous >= 0 && c > previous + 1 + whites) gaps += int(c - previous - 1 - whites);
      previous = c;
      whites = 0;
    }
    std::printf("BROVELTA_AUDIO=%s, %s (quantum %s), %s, %d s, clicks written every %d ms: result %s, wall %.2f s, streams %s\n",
                mode, qPrintable(judge::ServerName(which)), quantum > 0 ? argv[6] : "default", setting, seconds, period_ms, ok ? "TRUE" : "FALSE", wall, qPrintable(judge::StreamTypes(avi).join(",")));
    if (changes > 0) std::printf("  quantum changed %d times while recording\n", changes);
    std::printf("  frames in file %d, repeated %d, missing (dropped) %d\n", judge::FrameCount(avi), repeats, gaps);
    std::printf("  video plays %.2f s\n", judge::VideoDuration(avi));
    if (rss_minute >= 0)
      std::printf("  resident memory: %.1f MiB a minute in, highest %.1f MiB, %.1f MiB at the end (growth %+.1f MiB)\n",
                  rss_minute, rss_max, rss_end, rss_end - rss_minute);
    std::printf("  process CPU %.3f s = %.2f %% of one core; sound client thread %.3f s = %.3f %% of one core\n", cpu,
                100 * cpu / wall, sound_thread, 100 * sound_thread / wall);
    if (std::string(mode) == "auto") {
      const QVector<double> flashes = judge::FlashTimes(avi);
      const QVector<double> clicks = judge::ClickTimes(judge::SoundSamples(avi), 48000);
      QVector<double> offsets, magnitudes;
      for (double f : flashes) {
        double best = 1e9;
        for (double c : clicks)
          if (std::abs(c - f) < std::abs(best)) best = c - f;
        if (std::abs(best) < 0.5) {
          offsets << best * 1000;
          magnitudes << std::abs(best) * 1000;
        }
      }
      const double worst = magnitudes.isEmpty() ? 0 : *std::max_element(magnitudes.begin(), magnitudes.end());
      std::printf("  flash-to-click offset over %d flashes: median %.2f ms, worst |offset| %.2f ms", int(offsets.size()),
                  Median(offsets), worst);
      if (offsets.size() >= 20)
        std::printf(", first ten median %.2f ms, last ten median %.2f ms", Median(offsets.mid(0, 10)),
                    Median(offsets.mid(offsets.size() - 10)));
      std::printf(" (%d clicks heard)\n", int(clicks.size()));
      int over = 0;
      for (int i = 0; i < offsets.size(); ++i)
        if (magnitudes[i] > 5) {
          if (over++ < 12) std::printf("    over 5 ms: flash %d: %.2f ms\n", i, offsets[i]);
        }
      std::printf("  flashes with their click within 5 ms: %d of %d\n", int(offsets.size()) - over, int(offsets.size()));
    }
  }
  return 0;
}
