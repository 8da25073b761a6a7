// Recordings with a real sound server started here, PulseAudio or a
// PipeWire session with its pulse server, whose source clicks on every
// whole second; the test pattern flashes white on every whole second.
// Everything is judged from the file with ffmpeg.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "capture_host.h"
#include "media_judge.h"
#include "sound_judge.h"
#include "sound_server.h"

namespace {

constexpr int kRate = 48000;
// Sound and picture within this of each other.
constexpr double kSyncSeconds = 0.005;

struct Take {
  LRESULT result = FALSE;
  qint64 ms_after_esc = -1;  // from Esc to the end of the recording
};


}  // namespace

class TestSoundRecording : public QObject {
  Q_OBJECT

  std::unique_ptr<testsupport::CaptureHost> host_;
  QWidget* parent_ = nullptr;
  QTemporaryDir dir_;
  const QByteArray runtime_dir_ = qgetenv("XDG_RUNTIME_DIR");

  // The program reaches the server as a desktop session does: the pulse
  // server's address and, for PipeWire's graph, the runtime folder.
  static void Use(const judge::SoundServer& server) {
    qputenv("PULSE_SERVER", server.address().toUtf8());
    qputenv("XDG_RUNTIME_DIR", server.runtimeDir().toUtf8());
  }

  // Records into `file` until Esc at `esc_ms`; `at` runs things on the way.
  Take Record(const QString& file, int esc_ms, const QList<QPair<int, std::function<void()>>>& at = {}) {
    Take take;
    const HWND h = host_->NewCaptureWindow();
    if (!h || !SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0)) return take;
    const QByteArray path = file.toLocal8Bit();
    SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, reinterpret_cast<LPARAM>(path.constData()));
    for (const auto& [ms, what] : at) QTimer::singleShot(ms, parent_, what);
    QElapsedTimer since_esc;
    QTimer::singleShot(esc_ms, parent_, [&] {
      since_esc.start();
      QTest::keyPress(parent_, Qt::Key_Escape);
    });
    take.result = SendMessageA(h, WM_CAP_SEQUENCE, 0, 0);
    if (since_esc.isValid()) take.ms_after_esc = since_esc.elapsed();
    QTest::keyRelease(parent_, Qt::Key_Escape);
    SendMessageA(h, WM_CAP_DRIVER_DISCONNECT, 0, 0);
    return take;
  }

  // Both streams there, both decoding without a word, and as long as each other.
  void ExpectBothStreams(const QString& file) {
    QCOMPARE(judge::StreamTypes(file), QStringList({"video", "audio"}));
    const QString errors = judge::FfmpegErrors(file);
    QVERIFY2(errors.isEmpty(), qPrintable("ffmpeg: " + errors));
    const judge::SoundInfo sound = judge::ProbeSound(file);
    QCOMPARE(sound.codec, QString("pcm_s16le"));
    QCOMPARE(sound.rate, kRate);
    QCOMPARE(sound.channels, 1);
    const double video = judge::VideoDuration(file);
    QVERIFY2(std::abs(sound.duration - video) < 0.002,
             qPrintable(QString("sound %1 s, video %2 s").arg(sound.duration).arg(video)));
  }

 private slots:
  void init() {
    host_ = std::make_unique<testsupport::CaptureHost>();
    parent_ = host_->widget();
    qunsetenv("BROVELTA_AUDIO");
  }
  void cleanup() {
    host_.reset();
    qunsetenv("PULSE_SERVER");
    if (runtime_dir_.isEmpty())
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", runtime_dir_);
  }

  void clicksLineUpWithFlashes_data();
  void clicksLineUpWithFlashes();
  void noServerMeansVideoOnly();
  void graphOutOfReachLeavesThePulseServer();
  void settingChoosesTheSource_data();
  void settingChoosesTheSource();
  void serverFailsMidRecording_data();
  void serverFailsMidRecording();
};

void TestSoundRecording::clicksLineUpWithFlashes_data() {
  QTest::addColumn<QString>("server");
  QTest::addColumn<int>("stallMs");
  // The graph's quantum forced before the recording, then changed at 2 s
  // and 4 s into it; none: the graph's own choice.
  QTest::addColumn<QList<int>>("quanta");
  // On PipeWire: whether the program can reach the graph, or only the
  // pulse server (the graph in another runtime folder).
  QTest::addColumn<bool>("graph");
  for (const char* server : {"pulseaudio", "pipewire-pulse"}) {
    const bool graph = QByteArray(server) != "pulseaudio";
    QTest::addRow("steady on %s", server) << server << 0 << QList<int>{} << graph;
    // Frozen for a moment twice, as a busy machine holds a server up: what
    // its source heard meanwhile is lost, and everything after it must
    // still be in its place at once, not seconds later.
    QTest::addRow("server held up twice on %s", server) << server << 250 << QList<int>{} << graph;
  }
  // PipeWire hands the pulse server a quantum's worth of sound a cycle:
  // 2.7 ms, 21 ms (its default) or 43 ms at a time, and one the graph picks
  // anew while the stream runs. The source's latency, announced as a sound
  // card's is, grows and shrinks with it.
  QTest::newRow("quantum 128 on pipewire-pulse") << "pipewire-pulse" << 0 << QList<int>{128} << true;
  QTest::newRow("quantum 2048 on pipewire-pulse") << "pipewire-pulse" << 0 << QList<int>{2048} << true;
  QTest::newRow("quantum changed while recording on pipewire-pulse")
      << "pipewire-pulse" << 0 << QList<int>{256, 2048, 128} << true;
  // A source that announces no latency: its sound starts at each cycle.
  QTest::newRow("steady on pipewire-pulse-no-latency") << "pipewire-pulse-no-latency" << 0 << QList<int>{} << true;
  QTest::newRow("quantum changed while recording on pipewire-pulse-no-latency")
      << "pipewire-pulse-no-latency" << 0 << QList<int>{256, 2048, 128} << true;
  // The same sources when only the pulse server is reached. PipeWire's
  // pulse server (0.3.65) gives as the source's latency how long ago the
  // first sample of the cycle was captured, while its count of frames
  // written already holds that cycle: its reports put the sound one quantum
  // early, which the reads cannot undo. At 128 frames that is within what
  // sound and picture may be apart; at the graph's other quanta it is not.
  for (const char* server : {"pipewire-pulse", "pipewire-pulse-no-latency"})
    QTest::addRow("quantum 128 through the pulse server alone on %s", server)
        << server << 0 << QList<int>{128} << false;
}

void TestSoundRecording::clicksLineUpWithFlashes() {
  QFETCH(QString, server);
  QFETCH(int, stallMs);
  QFETCH(QList<int>, quanta);
  QFETCH(bool, graph);
  judge::Server which{};
  QVERIFY(judge::ServerByName(server, &which));
  judge::SoundServer sound(kRate, which);
  if (!sound.ok() && which != judge::Server::PulseAudio && sound.error().contains("SKIP"))
    QSKIP(qPrintable(sound.error()));
  QVERIFY2(sound.ok(), qPrintable(sound.error()));
  Use(sound);
  if (which != judge::Server::PulseAudio && !graph) {
    QVERIFY(QDir().mkpath(dir_.filePath("elsewhere")));
    qputenv("XDG_RUNTIME_DIR", dir_.filePath("elsewhere").toUtf8());
  }
  if (!quanta.isEmpty()) QVERIFY(sound.ForceQuantum(quanta.first()));
  // The server's first latency figures run high; let it settle on a signal.
  QTest::qWait(2000);
  const QString file = dir_.filePath("sync.avi");
  QList<QPair<int, std::function<void()>>> at;
  // Changes between clicks (they fall on whole seconds): a graph that is
  // reconfigured may drop the cycle it was in, and the click must not be in
  // it, so that every flash still has one to be judged by.
  const qint64 into_second = (QDeadlineTimer::current().deadlineNSecs() / 1'000'000) % 1000;
  for (int i = 1; i < quanta.size(); ++i)
    at.append({int(2000 * i - into_second + 500), [&sound, q = quanta[i]] { QVERIFY(sound.ForceQuantum(q)); }});
  if (stallMs > 0) {
    for (int second : {2, 4}) {
      at.append({int(second * 1000 - into_second + 300), [&sound, stallMs] {
                   sound.Signal(SIGSTOP);
                   QTimer::singleShot(stallMs, [&sound] { sound.Signal(SIGCONT); });
                 }});
    }
  }
  // On PipeWire the source is read from the graph itself, where every
  // cycle says when it was: the pulse server's reads of several cycles
  // cannot place sound lost inside one. Only where it is out of reach does
  // the sound come through the pulse server.
  bool from_graph = false;
  if (which != judge::Server::PulseAudio)
    at.append({1000, [&sound, &from_graph] { from_graph = sound.GraphHasNode("brovelta-sound"); }});
  const Take take = Record(file, 5500, at);
  QCOMPARE(take.result, LRESULT(TRUE));
  ExpectBothStreams(file);
  QCOMPARE(from_graph, graph);

  const QVector<double> flashes = judge::FlashTimes(file);
  const QVector<double> clicks = judge::ClickTimes(judge::SoundSamples(file), kRate);
  QVERIFY2(flashes.size() >= 4, qPrintable("flashes at " + judge::ShowTimes(flashes)));
  // Each flash has its click; the last may fall after the sound's end by a
  // hair, every other must be matched.
  QVector<double> offsets;
  for (double f : flashes) {
    double best = 1e9;
    for (double c : clicks)
      if (std::abs(c - f) < std::abs(best)) best = c - f;
    offsets << best;
  }
  qInfo("flash-to-click offsets (s): %s", qPrintable(judge::ShowTimes(offsets)));
  QVERIFY2(clicks.size() >= flashes.size() - 1,
           qPrintable("clicks at " + judge::ShowTimes(clicks) + "\nflashes at " + judge::ShowTimes(flashes)));
  for (int i = 0; i < offsets.size(); ++i) {
    // A click on the very first or last frame may be cut: before the server's
    // first timing report the sound is silence, and the sound ends with the
    // last frame.
    const bool edge = flashes[i] < 0.1 || i == offsets.size() - 1;
    if (edge && std::abs(offsets[i]) > 0.5) continue;
    QVERIFY2(std::abs(offsets[i]) <= kSyncSeconds,
             qPrintable(QString("flash at %1 s: click %2 ms away\nclicks at %3\nflashes at %4")
                            .arg(flashes[i])
                            .arg(offsets[i] * 1000)
                            .arg(judge::ShowTimes(clicks), judge::ShowTimes(flashes))));
  }
}

void TestSoundRecording::noServerMeansVideoOnly() {
  qputenv("PULSE_SERVER", "unix:" + dir_.filePath("nobody-here").toUtf8());
  const QString file = dir_.filePath("silent.avi");
  QCOMPARE(Record(file, 1500).result, LRESULT(TRUE));
  QCOMPARE(judge::StreamTypes(file), QStringList({"video"}));
  QVERIFY(judge::FfmpegErrors(file).isEmpty());
}

void TestSoundRecording::settingChoosesTheSource_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<QStringList>("streams");
  QTest::newRow("none") << "none" << QStringList({"video"});
  QTest::newRow("the source by name") << "clicks" << QStringList({"video", "audio"});
  QTest::newRow("a source that is not there") << "no-such-source" << QStringList({"video"});
}

// A pulse server that is PipeWire's, whose graph this program cannot reach
// (another runtime folder): the sound comes through the pulse server.
void TestSoundRecording::graphOutOfReachLeavesThePulseServer() {
  judge::SoundServer sound(kRate, judge::Server::PipeWireNode);
  if (!sound.ok() && sound.error().contains("SKIP")) QSKIP(qPrintable(sound.error()));
  QVERIFY2(sound.ok(), qPrintable(sound.error()));
  qputenv("PULSE_SERVER", sound.address().toUtf8());
  QVERIFY(QDir().mkpath(dir_.filePath("elsewhere")));
  qputenv("XDG_RUNTIME_DIR", dir_.filePath("elsewhere").toUtf8());
  const QString file = dir_.filePath("through-pulse.avi");
  QCOMPARE(Record(file, 3000).result, LRESULT(TRUE));
  ExpectBothStreams(file);
  const QVector<double> clicks = judge::ClickTimes(judge::SoundSamples(file), kRate);
  QVERIFY2(clicks.size() >= 2, qPrintable("clicks at " + judge::ShowTimes(clicks)));
}

// With a server there and clicking: "none" records no sound, a named source
// is recorded, a name the server does not know leaves the video alone.
void TestSoundRecording::settingChoosesTheSource() {
  QFETCH(QString, setting);
  QFETCH(QStringList, streams);
  judge::SoundServer server(kRate);
  QVERIFY2(server.ok(), qPrintable(server.error()));
  Use(server);
  qputenv("BROVELTA_AUDIO", setting.toUtf8());
  const QString file = dir_.filePath("setting.avi");
  QCOMPARE(Record(file, 1500).result, LRESULT(TRUE));
  QCOMPARE(judge::StreamTypes(file), streams);
  QVERIFY(judge::FfmpegErrors(file).isEmpty());
}

void TestSoundRecording::serverFailsMidRecording_data() {
  QTest::addColumn<QString>("server_name");
  QTest::addColumn<int>("signal");
  QTest::addColumn<int>("atMs");  // < 0: before the recording starts
  QTest::newRow("killed") << "pulseaudio" << int(SIGKILL) << 1500;
  QTest::newRow("frozen") << "pulseaudio" << int(SIGSTOP) << 1500;
  QTest::newRow("frozen before the start") << "pulseaudio" << int(SIGSTOP) << -1;
  // Read from the graph, sound ends with the graph's connection or cycles.
  QTest::newRow("killed on pipewire-pulse") << "pipewire-pulse" << int(SIGKILL) << 1500;
  QTest::newRow("frozen on pipewire-pulse") << "pipewire-pulse" << int(SIGSTOP) << 1500;
}

// The video goes on, Esc ends the recording at once, and the file holds
// both streams as long as each other: the sound up to the failure, silence
// after it. A server frozen before the start costs about a second's wait,
// then the recording has no sound.
void TestSoundRecording::serverFailsMidRecording() {
  QFETCH(QString, server_name);
  QFETCH(int, signal);
  QFETCH(int, atMs);
  judge::Server which{};
  QVERIFY(judge::ServerByName(server_name, &which));
  judge::SoundServer server(kRate, which);
  if (!server.ok() && which != judge::Server::PulseAudio && server.error().contains("SKIP"))
    QSKIP(qPrintable(server.error()));
  QVERIFY2(server.ok(), qPrintable(server.error()));
  Use(server);
  QTest::qWait(1500);
  if (atMs < 0) server.Signal(signal);
  const QString file = dir_.filePath(QString("fails-%1.avi").arg(QTest::currentDataTag()).replace(' ', '_'));
  QList<QPair<int, std::function<void()>>> at;
  if (atMs >= 0) at.append({atMs, [&] { server.Signal(signal); }});
  const Take take = Record(file, 4000, at);
  QCOMPARE(take.result, LRESULT(TRUE));
  QVERIFY2(take.ms_after_esc >= 0 && take.ms_after_esc < 3000,
           qPrintable(QString("the recording ended %1 ms after Esc").arg(take.ms_after_esc)));
  if (atMs < 0) {
    QCOMPARE(judge::StreamTypes(file), QStringList({"video"}));
    QVERIFY(judge::FfmpegErrors(file).isEmpty());
    return;
  }
  ExpectBothStreams(file);
  const QVector<double> clicks = judge::ClickTimes(judge::SoundSamples(file), kRate);
  QVERIFY2(!clicks.isEmpty() && clicks.first() < atMs / 1000.0,
           qPrintable("no sound before the server failed; clicks at " + judge::ShowTimes(clicks)));
  // Started at most a second after the send: nothing is heard from the
  // server a second after it failed.
  QVERIFY2(clicks.last() < atMs / 1000.0 + 0.2,
           qPrintable("sound after the server failed; clicks at " + judge::ShowTimes(clicks)));
}

QTEST_MAIN(TestSoundRecording)
#include "tst_recording.moc"
