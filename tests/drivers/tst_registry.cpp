// BROVELTA_CAMERA: which drivers a value gives, what is reported for values
// not understood, and the test pattern's options.
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#include "fake_device.h"
#include "capture/drivers/pattern.h"
#include "capture/core/pixel_format.h"
#include "capture/drivers/pipewire_camera.h"
#include "capture/drivers/registry.h"
#include "test_support.h"

Q_DECLARE_METATYPE(cap::Size)
Q_DECLARE_METATYPE(cap::PixelFormat)

namespace {

// One /dev/videoN of a machine's layout.
struct Node {
  std::string name;  // "video0"
  fake::Script script;
};
using Layout = std::vector<Node>;

constexpr std::uint32_t kCapture = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

Node Cam(std::string name, std::string card, std::string bus, std::vector<std::uint32_t> formats,
         std::uint32_t caps = kCapture) {
  Node n{std::move(name), {}};
  n.script.card = std::move(card);
  n.script.bus_info = std::move(bus);
  n.script.formats = std::move(formats);
  n.script.device_caps = caps;
  return n;
}

// The second node every UVC camera has.
Node Meta(std::string name, std::string card, std::string bus) {
  return Cam(std::move(name), std::move(card), std::move(bus), {V4L2_META_FMT_UVC},
             V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING);
}

// V4L2 from the fake device; a PipeWire session with `nodes` in it.
cap::CameraSources Sources(fake::FakeDevice& dev, const std::string& dir,
                           std::vector<cap::PipeWireNode> nodes = {}) {
  return {dev, dir, [nodes] { return nodes; }};
}

}  // namespace

Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(std::vector<cap::PipeWireNode>)

class RegistryTest : public QObject {
  Q_OBJECT

 private slots:
  void driverList_data();
  void driverList();
  void ranksCameras_data();
  void ranksCameras();
  void devicePathEntryConnects();
  void badDevicePathFailsOnConnect_data();
  void badDevicePathFailsOnConnect();
  void patternOptions_data();
  void patternOptions();
  void installedDriversWarnOnce();
};

void RegistryTest::driverList_data() {
  QTest::addColumn<QString>("setting");   // "<unset>" = no variable
  QTest::addColumn<bool>("camera");       // a camera at $D/video0
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QString>("warning");   // part of it; empty = none expected
  const QString pattern = "Patrón de prueba";
  const QString cam = "Fake Cam ($D/video0)";
  QTest::newRow("unset, camera") << "<unset>" << true << QStringList{cam, pattern} << "";
  QTest::newRow("unset, no camera") << "<unset>" << false << QStringList{pattern} << "";
  QTest::newRow("empty") << "" << true << QStringList{cam, pattern} << "";
  QTest::newRow("auto") << "auto" << true << QStringList{cam, pattern} << "";
  QTest::newRow("test") << "test" << true << QStringList{pattern} << "";
  QTest::newRow("test with options") << "test:size=1280x720,format=mjpeg" << true
                                     << QStringList{pattern} << "";
  QTest::newRow("test with a bad option") << "test:size=12x7" << true << QStringList{pattern}
                                          << "size=12x7";
  QTest::newRow("none") << "none" << true << QStringList{} << "";
  QTest::newRow("device path") << "$D/video0" << true << QStringList{cam} << "";
  QTest::newRow("unknown value") << "webcam" << true << QStringList{cam, pattern}
                                 << "BROVELTA_CAMERA=webcam";
  QTest::newRow("unknown, case differs") << "TEST" << false << QStringList{pattern} << "TEST";
}

void RegistryTest::driverList() {
  QFETCH(QString, setting);
  QFETCH(bool, camera);
  QFETCH(QStringList, names);
  QFETCH(QString, warning);
  QTemporaryDir dir;
  const QString d = dir.path();
  fake::FakeDevice dev;
  if (camera) {
    std::ofstream((d + "/video0").toStdString()).put('\0');
    dev.Add((d + "/video0").toStdString(), fake::Script{});
  }
  const QByteArray value = QString(setting).replace("$D", d).toUtf8();
  std::string warned;
  const auto list = cap::DriversFor(setting == "<unset>" ? nullptr : value.constData(), &warned,
                                    Sources(dev, d.toStdString()));
  QStringList got;
  for (const auto& e : list) got << QString::fromStdString(e.name);
  for (QString& n : names) n.replace("$D", d);
  QCOMPARE(got, names);
  if (warning.isEmpty()) {
    QVERIFY2(warned.empty(), warned.c_str());
  } else {
    QVERIFY2(QString::fromStdString(warned).contains(warning), warned.c_str());
    QVERIFY2(warned.find('\n') == std::string::npos, "the warning is one line");
  }
}

void RegistryTest::ranksCameras_data() {
  QTest::addColumn<Layout>("layout");
  QTest::addColumn<QStringList>("order");    // nodes as listed, driver 0 first
  QTest::addColumn<QString>("connect0");     // what driver 0 runs, or "fails: <reason>"
  QTest::addColumn<std::vector<cap::PipeWireNode>>("pipewire");  // $D = the device folder
  using PW = std::vector<cap::PipeWireNode>;
  constexpr std::uint32_t MJPG = V4L2_PIX_FMT_MJPEG, YUYV = V4L2_PIX_FMT_YUYV,
                          GREY = V4L2_PIX_FMT_GREY, H264 = V4L2_PIX_FMT_H264,
                          NV12 = V4L2_PIX_FMT_NV12;
  const std::string usb1 = "usb-0000:00:14.0-8", usb2 = "usb-0000:00:14.0-9";
  QTest::newRow("IR node first, GREY only (ThinkPad)")
      << Layout{Cam("video0", "Integrated Camera: Integrated I", usb1, {GREY}),
                Meta("video1", "Integrated Camera: Integrated I", usb1),
                Cam("video2", "Integrated Camera: Integrated C", usb1, {MJPG, YUYV}),
                Meta("video3", "Integrated Camera: Integrated C", usb1)}
      << QStringList{"video2", "video0"} << "MJPEG" << PW{};
  QTest::newRow("IR node offering GREY and MJPEG beside its colour node")
      << Layout{Cam("video0", "Integrated Camera", usb1, {GREY, MJPG}),
                Cam("video2", "Integrated Camera", usb1, {MJPG, YUYV})}
      << QStringList{"video2", "video0"} << "MJPEG" << PW{};
  QTest::newRow("IR camera named so, on a bus of its own")
      << Layout{Cam("video0", "Integrated IR Camera", usb2, {MJPG}),
                Cam("video2", "HD Webcam", usb1, {YUYV})}
      << QStringList{"video2", "video0"} << "YUYV" << PW{};
  QTest::newRow("only an IR camera: still a camera")
      << Layout{Cam("video0", "IR Camera", usb1, {GREY})} << QStringList{"video0"}
      << "GREY" << PW{};
  QTest::newRow("H.264 on a second node of the camera")
      << Layout{Cam("video0", "HD Pro Webcam C920", usb1, {YUYV, MJPG}),
                Meta("video1", "HD Pro Webcam C920", usb1),
                Cam("video2", "HD Pro Webcam C920", usb1, {H264})}
      << QStringList{"video0"} << "MJPEG" << PW{};
  QTest::newRow("H.264-only camera before a webcam")
      << Layout{Cam("video0", "H264 Cam", usb1, {H264}), Cam("video4", "Webcam", usb2, {YUYV})}
      << QStringList{"video4"} << "YUYV" << PW{};
  QTest::newRow("media-controller nodes (unicam, IPU raw)")
      << Layout{Cam("video0", "unicam", "platform:fe801000.csi", {YUYV},
                    kCapture | V4L2_CAP_IO_MC),
                Cam("video1", "ipu6", "PCI:0000:00:05.0", {GREY}, kCapture | V4L2_CAP_IO_MC),
                Cam("video8", "USB Camera", usb1, {MJPG})}
      << QStringList{"video8"} << "MJPEG" << PW{};
  QTest::newRow("NV12-only capture stick")
      << Layout{Cam("video0", "4K Capture", usb1, {NV12})} << QStringList{"video0"}
      << "NV12" << PW{};
  QTest::newRow("two webcams keep number order, nodes without bus_info too")
      << Layout{Cam("video3", "Second", "", {YUYV}), Cam("video1", "First", "", {MJPG})}
      << QStringList{"video1", "video3"} << "MJPEG" << PW{};
  QTest::newRow("grey and colour formats on one lone node: colour")
      << Layout{Cam("video0", "Microscope", usb1, {GREY, YUYV})} << QStringList{"video0"}
      << "YUYV" << PW{};
  const cap::PipeWireNode mipi{"libcamera_input.front", "Built-in Front Camera", "", false};
  QTest::newRow("MIPI laptop: the PipeWire camera before the IR node")
      << Layout{Cam("video0", "ipu6", "PCI:0000:00:05.0", {GREY}, kCapture | V4L2_CAP_IO_MC),
                Cam("video9", "Integrated IR Camera", usb1, {GREY})}
      << QStringList{"Built-in Front Camera (PipeWire)", "video9"}
      << "fails: PipeWire"
      << PW{mipi, {"v4l2_input.ir", "Integrated IR Camera (V4L2)", "$D/video9", false}};
  QTest::newRow("USB camera behind PipeWire too: listed once, as V4L2")
      << Layout{Cam("video0", "HD Webcam", usb1, {YUYV})} << QStringList{"video0"} << "YUYV"
      << PW{{"v4l2_input.usb", "HD Webcam (V4L2)", "$D/video0", false},
            {"libcamera_input.usb", "HD Webcam", "", true}};
  QTest::newRow("PipeWire's view of a node left out stays out")
      << Layout{Cam("video0", "H264 Cam", usb1, {H264})} << QStringList{} << "YUYV"
      << PW{{"v4l2_input.h264", "H264 Cam (V4L2)", "$D/video0", false}};
}

void RegistryTest::ranksCameras() {
  QFETCH(Layout, layout);
  QFETCH(QStringList, order);
  QFETCH(QString, connect0);
  QFETCH(std::vector<cap::PipeWireNode>, pipewire);
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  for (cap::PipeWireNode& n : pipewire)
    if (n.v4l2_path.starts_with("$D")) n.v4l2_path.replace(0, 2, d);
  fake::FakeDevice dev;
  for (const Node& n : layout) {
    std::ofstream(d + "/" + n.name).put('\0');
    dev.Add(d + "/" + n.name, n.script);
  }
  std::string warned;
  const auto list = cap::DriversFor(nullptr, &warned, Sources(dev, d, pipewire));
  QStringList got;
  for (const auto& e : list) {
    const auto slash = e.name.rfind('/');
    got << (slash == std::string::npos ? QString::fromStdString(e.name)
                                       : QString::fromStdString(e.name.substr(slash + 1)).chopped(1));
  }
  order << "Patrón de prueba";
  QCOMPARE(got, order);

  QString outcome;
  {
    auto cam = list.front().connect();
    if (!cam)
      outcome = "fails: " + QString::fromStdString(cam.error().message);
    else
      outcome = cap::InfoFor(cam.value()->Format().pixel).name;
  }
  QVERIFY2(outcome.startsWith("fails: ") == connect0.startsWith("fails: ") &&
               outcome.contains(QString(connect0).remove("fails: ")),
           qPrintable(outcome));
  QCOMPARE(dev.open_fds(), std::size_t(0));  // listing and connecting left nothing open
}

void RegistryTest::devicePathEntryConnects() {
  fake::FakeDevice dev;
  dev.Add("/dev/video4", fake::Script{});
  std::string warned;
  const auto list = cap::DriversFor("/dev/video4", &warned, Sources(dev, "/nonexistent"));
  QCOMPARE(list.size(), std::size_t(1));
  auto cam = list[0].connect();
  QVERIFY2(cam.ok(), cam.ok() ? "" : cam.error().message.c_str());
  QCOMPARE(cam.value()->Name(), std::string("Fake Cam (/dev/video4)"));
}

// The real kernel: paths that exist but are no camera, and one that is gone.
void RegistryTest::badDevicePathFailsOnConnect_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("says");
  QTest::newRow("not a device") << "/dev/null" << "not a V4L2 device";
  QTest::newRow("missing") << "/dev/video-none-here-9" << "No such file";
  QTest::newRow("a directory") << "/" << "/";
}

void RegistryTest::badDevicePathFailsOnConnect() {
  QFETCH(QString, path);
  QFETCH(QString, says);
  std::string warned;
  const auto list = cap::DriversFor(path.toUtf8().constData(), &warned);
  QVERIFY(warned.empty());
  QCOMPARE(list.size(), std::size_t(1));
  QCOMPARE(QString::fromStdString(list[0].name), path);
  auto cam = list[0].connect();
  QVERIFY(!cam);
  const QString msg = QString::fromStdString(cam.error().message);
  QVERIFY2(msg.startsWith(path + ":") && msg.contains(says), qPrintable(msg));
}

void RegistryTest::patternOptions_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<cap::Size>("size");
  QTest::addColumn<int>("fps");
  QTest::addColumn<cap::PixelFormat>("pixel");
  QTest::addColumn<bool>("paced");
  QTest::addColumn<bool>("busy");
  QTest::addColumn<qint64>("lost");     // -1 = never
  QTest::addColumn<qint64>("corrupt");  // -1 = never
  QTest::addColumn<QString>("warning");
  const cap::Size vga{640, 480};
  using P = cap::PixelFormat;
  QTest::newRow("defaults") << "" << vga << 30 << P::YUYV << true << false << -1LL << -1LL << "";
  QTest::newRow("all of them")
      << "size=1280x720,fps=30,format=mjpeg,pace=0,busy,lost=7,corrupt=4" << cap::Size{1280, 720}
      << 30 << P::MJPEG << false << true << 7LL << 4LL << "";
  QTest::newRow("any order, empty items") << "fps=15,,format=yuyv,size=384x16,"
                                          << cap::Size{384, 16} << 15 << P::YUYV << true << false
                                          << -1LL << -1LL << "";
  QTest::newRow("lost=0 is lost at once") << "lost=0" << vga << 30 << P::YUYV << true << false
                                          << 0LL << -1LL << "";
  QTest::newRow("too narrow for the counter") << "size=320x240,fps=25" << vga << 25 << P::YUYV
                                              << true << false << -1LL << -1LL << "size=320x240";
  QTest::newRow("odd width") << "size=641x480" << vga << 30 << P::YUYV << true << false << -1LL
                             << -1LL << "size=641x480";
  QTest::newRow("bad values keep defaults")
      << "fps=0,format=h264,pace=2,lost=-1,corrupt=0,busy=1,size=axb"
      << vga << 30 << P::YUYV << true << false << -1LL << -1LL
      << "fps=0, format=h264, pace=2, lost=-1, corrupt=0, busy=1, size=axb";
  QTest::newRow("unknown key, rest applies") << "zoom=2,format=mjpeg" << vga << 30 << P::MJPEG
                                             << true << false << -1LL << -1LL << "zoom=2";
}

void RegistryTest::patternOptions() {
  QFETCH(QString, text);
  QFETCH(cap::Size, size);
  QFETCH(int, fps);
  QFETCH(cap::PixelFormat, pixel);
  QFETCH(bool, paced);
  QFETCH(bool, busy);
  QFETCH(qint64, lost);
  QFETCH(qint64, corrupt);
  QFETCH(QString, warning);
  std::string warned;
  const cap::PatternOptions o = cap::ParsePatternOptions(text.toStdString(), &warned);
  QVERIFY2(o.size == size, qPrintable(QString("%1x%2").arg(o.size.width).arg(o.size.height)));
  QCOMPARE(o.fps, fps);
  QCOMPARE(o.pixel, pixel);
  QCOMPARE(o.paced, paced);
  QCOMPARE(o.busy, busy);
  QCOMPARE(o.lost_after ? qint64(*o.lost_after) : -1, lost);
  QCOMPARE(o.corrupt_every ? qint64(*o.corrupt_every) : -1, corrupt);
  if (warning.isEmpty())
    QVERIFY2(warned.empty(), warned.c_str());
  else
    QVERIFY2(QString::fromStdString(warned).contains(warning), warned.c_str());
}

// The list is looked for afresh at each call, as cameras come and go; a
// setting not understood is told once per process: nothing else here may
// call InstalledDrivers().
void RegistryTest::installedDriversWarnOnce() {
  qputenv("BROVELTA_CAMERA", "sideways");
  testsupport::StderrCapture err;
  const auto first = cap::InstalledDrivers();
  QVERIFY(!first.empty());
  QCOMPARE(QString::fromStdString(first.back().name), QString("Patrón de prueba"));
  qputenv("BROVELTA_CAMERA", "none");
  QVERIFY2(cap::InstalledDrivers().empty(), "the list was not made again");
  qputenv("BROVELTA_CAMERA", "sideways");
  QCOMPARE(cap::InstalledDrivers().size(), first.size());
  const std::string text = err.Text();
  QVERIFY2(std::count(text.begin(), text.end(), '\n') == 1, text.c_str());
  QVERIFY2(text.find("sideways") != std::string::npos, text.c_str());
}

QTEST_GUILESS_MAIN(RegistryTest)
#include "tst_registry.moc"
