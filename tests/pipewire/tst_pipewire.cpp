// The PipeWire driver against a real session (started around this binary by
// session.sh) and a camera node of our own that paints the frame counter.
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#include "capture/core/capture_clock.h"
#include "capture/drivers/decode.h"
#include "fake_device.h"
#include "capture/drivers/pattern.h"
#include "capture/drivers/pipewire_camera.h"
#include "capture/drivers/registry.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

const std::string kNode = "brovelta-test-cam";
const QString kShown = "Cámara PipeWire de prueba (PipeWire)";

bool Listed(const std::string& name) {
  for (const cap::PipeWireNode& n : cap::ListPipeWireNodes())
    if (n.name == name) return true;
  return false;
}

// Starts a camera node of our own (the arguments after its name as
// camera_source takes them) and waits until the session lists it.
bool StartNode(QProcess& p, const QString& name, const QStringList& args) {
  p.start(CAMERA_SOURCE, QStringList{name} + args);
  if (!p.waitForStarted(5000)) return false;
  for (int i = 0; i < 50; ++i, QThread::msleep(100))
    if (Listed(name.toStdString())) return true;
  return false;
}

}  // namespace

class PipeWireTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void listsTheSessionsCameras_data();
  void listsTheSessionsCameras();
  void deliversFramesInOrder();
  void deliversPlanarFrames();
  void slowSourceKeepsItsTimes_data();
  void slowSourceKeepsItsTimes();
  void connectFailures_data();
  void connectFailures();
  void namesStayWhileReadersComeAndGo();
  void losesCameraWhenItsNodeGoes();

 private:
  bool StartSource();
  QProcess source_;
};

bool PipeWireTest::StartSource() {
  source_.start(CAMERA_SOURCE, {QString::fromStdString(kNode)});
  if (!source_.waitForStarted(5000)) return false;
  for (int i = 0; i < 50; ++i) {
    if (Listed(kNode)) return true;
    QThread::msleep(100);
  }
  return false;
}

void PipeWireTest::initTestCase() {
  QVERIFY2(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"), "run through session.sh");
  QVERIFY2(StartSource(), qPrintable(source_.readAllStandardError()));
}

void PipeWireTest::cleanupTestCase() {
  source_.kill();
  source_.waitForFinished(5000);
}

void PipeWireTest::listsTheSessionsCameras_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<QStringList>("names");
  QTest::newRow("auto, no V4L2 camera: PipeWire camera is driver 0")
      << "auto" << QStringList{kShown, "Patrón de prueba"};
  QTest::newRow("pipewire") << "pipewire" << QStringList{kShown};
  QTest::newRow("pipewire:NODE") << "pipewire:brovelta-test-cam" << QStringList{kShown};
}

void PipeWireTest::listsTheSessionsCameras() {
  QFETCH(QString, setting);
  QFETCH(QStringList, names);
  fake::FakeDevice none;
  std::string warned;
  const auto list = cap::DriversFor(setting.toUtf8().constData(), &warned,
                                    cap::CameraSources{none, "/nonexistent", cap::ListPipeWireNodes});
  QStringList got;
  for (const auto& e : list) got << QString::fromStdString(e.name);
  QCOMPARE(got, names);
  QVERIFY2(warned.empty(), warned.c_str());
  auto cam = list.front().connect();
  QVERIFY2(cam, cam ? "" : cam.error().message.c_str());
  QCOMPARE(QString::fromStdString(cam.value()->Name()), kShown);
}

// The source restarts its counter for each reader; one that keeps up sees
// 1, 2, 3 ... with nothing lost, repeated or overwritten.
void PipeWireTest::deliversFramesInOrder() {
  auto r = cap::ConnectPipeWire(kNode, "cam");
  QVERIFY2(r, r ? "" : r.error().message.c_str());
  cap::Camera& cam = *r.value();
  const cap::StreamFormat f = cam.Format();
  QCOMPARE(f.pixel, cap::PixelFormat::YUYV);
  QVERIFY(f.size == (cap::Size{640, 480}));
  QCOMPARE(f.rate.fps(), 30.0);

  cap::FrameDecoder decoder;
  cap::RawFrame raw;
  cap::Image picture;
  std::uint64_t last_seq = 0;
  std::uint64_t taken = 0;
  bool restarted = false;
  for (std::uint32_t n = 1; n <= 101; ++n) {
    QCOMPARE(cam.Next(raw, 2000ms), cap::NextStatus::Ok);
    ++taken;
    QCOMPARE(raw.data.size(), std::size_t(640 * 480 * 2));  // stride 0 from the source handled
    QVERIFY(decoder.Decode(raw, picture));
    const std::uint32_t counter = cap::ReadFrameCounter(picture);
    // A busy graph may start the source's stream a second time as it
    // settles, and the source counts from 1 again: once, at the start.
    if (counter == 1 && n > 1 && n <= 5 && !restarted) {
      restarted = true;
      n = 1;
    }
    QCOMPARE(counter, n);
    if (taken > 1) QVERIFY2(raw.sequence > last_seq, "the frame clock runs forward");
    last_seq = raw.sequence;
  }
  QCOMPARE(cam.Counters().delivered, taken);
}

void PipeWireTest::slowSourceKeepsItsTimes_data() {
  QTest::addColumn<QString>("clock");
  QTest::newRow("stamped on the monotonic clock") << "monotonic";
  QTest::newRow("stamped with its running time") << "running";
}

// A camera that announces 30 fps and sends 15: its frames come with their
// capture times on our clock, 1/15 s apart, whatever clock it stamps them on.
void PipeWireTest::slowSourceKeepsItsTimes() {
  QFETCH(QString, clock);
  QProcess slow;
  QVERIFY(StartNode(slow, "brovelta-slow-cam", {"640x480", "30", "yuy2", "15", clock}));
  {
    auto r = cap::ConnectPipeWire("brovelta-slow-cam", "slow");
    QVERIFY2(r, r ? "" : r.error().message.c_str());
    cap::Camera& cam = *r.value();
    QCOMPARE(cam.Format().rate.fps(), 30.0);
    cap::RawFrame raw;
    std::vector<std::int64_t> stamps;
    for (int n = 0; n < 16; ++n) {
      QCOMPARE(cam.Next(raw, 2000ms), cap::NextStatus::Ok);
      const std::int64_t now = cap::MonotonicUs();
      QVERIFY2(raw.timestamp_us <= now && now - raw.timestamp_us < 500'000,
               qPrintable(QString("stamped %1 ms before it was taken").arg((now - raw.timestamp_us) / 1000)));
      stamps.push_back(raw.timestamp_us);
    }
    // The source's timer, not ours: a loaded machine may delay a frame or two.
    const double fps = 15e6 / double(stamps.back() - stamps.front());
    QVERIFY2(std::abs(fps - 15) < 1.5, qPrintable(QString("%1 fps from the stamps").arg(fps)));
  }
  slow.kill();
  slow.waitForFinished(5000);
}

// NV12 as libcamera and capture sticks send it, with the chunk's stride
// left at 0: shown with the right picture.
void PipeWireTest::deliversPlanarFrames() {
  QProcess nv12;
  QVERIFY(StartNode(nv12, "brovelta-nv12-cam", {"640x480", "30", "nv12"}));
  {
    auto r = cap::ConnectPipeWire("brovelta-nv12-cam", "nv12");
    QVERIFY2(r, r ? "" : r.error().message.c_str());
    cap::Camera& cam = *r.value();
    QCOMPARE(cam.Format().pixel, cap::PixelFormat::NV12);
    cap::FrameDecoder decoder;
    cap::RawFrame raw;
    cap::Image picture;
    for (std::uint32_t n = 1; n <= 5; ++n) {
      QCOMPARE(cam.Next(raw, 2000ms), cap::NextStatus::Ok);
      QCOMPARE(raw.data.size(), std::size_t(640 * 480 * 3 / 2));
      QVERIFY(decoder.Decode(raw, picture));
      QCOMPARE(cap::ReadFrameCounter(picture), n);
    }
  }
  nv12.kill();
  nv12.waitForFinished(5000);
}

void PipeWireTest::connectFailures_data() {
  QTest::addColumn<QByteArray>("remote");  // PIPEWIRE_REMOTE; empty = the test's session
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("says");
  QTest::newRow("no such node") << QByteArray() << "no-such-node" << "no-such-node";
  QTest::newRow("no session") << QByteArray("brovelta-no-session") << "" << "no session";
}

void PipeWireTest::connectFailures() {
  QFETCH(QByteArray, remote);
  QFETCH(QString, target);
  QFETCH(QString, says);
  if (!remote.isEmpty()) qputenv("PIPEWIRE_REMOTE", remote);
  auto r = cap::ConnectPipeWire(target.toStdString(), "cam");
  const bool listed_any = !cap::ListPipeWireNodes().empty();
  qunsetenv("PIPEWIRE_REMOTE");
  QVERIFY(!r);
  QVERIFY2(QString::fromStdString(r.error().message).contains(says), r.error().message.c_str());
  if (!remote.isEmpty()) QVERIFY2(!listed_any, "no session, no cameras");
}

// Each reader arriving or leaving changes the node's state, and the session
// tells that with an info event that carries no properties; a list taken
// meanwhile must still name the camera. Run late: the readers' coming and
// going leaves the source's frame counter wherever it was.
void PipeWireTest::namesStayWhileReadersComeAndGo() {
  std::atomic<bool> stop{false};
  std::atomic<int> readers{0};
  std::thread reader([&] {
    while (!stop) {
      auto r = cap::ConnectPipeWire(kNode, "cam");
      cap::RawFrame raw;
      if (r && r.value()->Next(raw, 1000ms) == cap::NextStatus::Ok) ++readers;
    }
  });
  QStringList wrong;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 3000 || (readers < 5 && clock.elapsed() < 30000))
    for (const cap::PipeWireNode& n : cap::ListPipeWireNodes())
      if (n.name != kNode || cap::PipeWireDisplayName(n) != kShown.toStdString())
        wrong << QString::fromStdString(n.name + " / " + cap::PipeWireDisplayName(n));
  stop = true;
  reader.join();
  QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
  QVERIFY2(readers >= 5, "readers did not get frames");
  qInfo("%d readers came and went", readers.load());
}

void PipeWireTest::losesCameraWhenItsNodeGoes() {
  auto r = cap::ConnectPipeWire(kNode, "Cámara");
  QVERIFY2(r, r ? "" : r.error().message.c_str());
  cap::Camera& cam = *r.value();
  cap::RawFrame raw;
  QCOMPARE(cam.Next(raw, 2000ms), cap::NextStatus::Ok);

  testsupport::StderrCapture err;
  source_.kill();
  QVERIFY(source_.waitForFinished(5000));
  cap::NextStatus status = cap::NextStatus::Ok;
  for (int i = 0; i < 20 && status != cap::NextStatus::Lost; ++i) status = cam.Next(raw, 250ms);
  QCOMPARE(status, cap::NextStatus::Lost);
  QCOMPARE(cam.Next(raw, 1000ms), cap::NextStatus::Lost);
  const std::string text = err.Text();
  QVERIFY2(std::count(text.begin(), text.end(), '\n') == 1 && text.find("Cámara: camera lost") == 0,
           text.c_str());
}

QTEST_GUILESS_MAIN(PipeWireTest)
#include "tst_pipewire.moc"
