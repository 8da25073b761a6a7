// BROVELTA_CAMERA: which drivers a value gives, what is reported for values
// not understood, and the test pattern's options.
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#include "fake_device.h"
#include "pattern.h"
#include "registry.h"
#include "test_support.h"

Q_DECLARE_METATYPE(cap::Size)
Q_DECLARE_METATYPE(cap::PixelFormat)

class RegistryTest : public QObject {
  Q_OBJECT

 private slots:
  void driverList_data();
  void driverList();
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
                                    dev, d.toStdString());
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

void RegistryTest::devicePathEntryConnects() {
  fake::FakeDevice dev;
  dev.Add("/dev/video4", fake::Script{});
  std::string warned;
  const auto list = cap::DriversFor("/dev/video4", &warned, dev, "/nonexistent");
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

// The list is made on first use, once per process: nothing else here may
// call InstalledDrivers().
void RegistryTest::installedDriversWarnOnce() {
  qputenv("BROVELTA_CAMERA", "sideways");
  testsupport::StderrCapture err;
  const auto& first = cap::InstalledDrivers();
  const auto& again = cap::InstalledDrivers();
  QCOMPARE(&first, &again);
  QVERIFY(!first.empty());
  QCOMPARE(QString::fromStdString(first.back().name), QString("Patrón de prueba"));
  const std::string text = err.Text();
  QVERIFY2(std::count(text.begin(), text.end(), '\n') == 1, text.c_str());
  QVERIFY2(text.find("sideways") != std::string::npos, text.c_str());
}

QTEST_GUILESS_MAIN(RegistryTest)
#include "tst_registry.moc"
