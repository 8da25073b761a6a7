// The V4L2 driver against a scripted device: negotiation, the frame loop's
// handling of every kind of bad buffer, loss of the device, and teardown.
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <fstream>

#include "capture/core/capture_clock.h"
#include "fake_device.h"
#include "test_support.h"
#include "capture/core/pixel_format.h"
#include "capture/drivers/decode.h"
#include "capture/drivers/v4l2_camera.h"

using namespace std::chrono_literals;
using fake::Event;
using fake::Ev;
using fake::FrameStep;

Q_DECLARE_METATYPE(cap::Size)
Q_DECLARE_METATYPE(cap::PixelFormat)
Q_DECLARE_METATYPE(std::vector<std::uint32_t>)
Q_DECLARE_METATYPE(std::vector<cap::Size>)

// A camera's counters: delivered, skipped for a device error, short, corrupt.
using Counts = std::array<std::uint64_t, 4>;
using Steps = std::deque<fake::Step>;
Q_DECLARE_METATYPE(Counts)
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

const std::string kPath = "/dev/video0";

std::unique_ptr<cap::Camera> Connect(fake::FakeDevice& dev, const std::string& path = kPath,
                                     const cap::CameraRequest& request = {}) {
  auto r = cap::ConnectV4l2(dev, path, request);
  if (!r) qWarning("connect failed: %s", r.error().message.c_str());
  return r ? std::move(r.value()) : nullptr;
}

// One scripted device at kPath and the driver connected to it (null when
// that failed); the camera goes before the device.
struct Rig {
  explicit Rig(const fake::Script& s, const cap::CameraRequest& request = {}) {
    dev.Add(kPath, s);
    cam = Connect(dev, kPath, request);
  }
  fake::FakeDevice dev;
  std::unique_ptr<cap::Camera> cam;
};

// Chops a real JPEG so its end marker is missing.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> jpeg) {
  jpeg.resize(jpeg.size() / 2);
  return jpeg;
}

}  // namespace

class V4l2Test : public QObject {
  Q_OBJECT

 private slots:
  void negotiates_data();
  void negotiates();
  void stepwiseSizes_data();
  void stepwiseSizes();
  void connectFailures_data();
  void connectFailures();
  void failedConnectLeaksNothing_data();
  void failedConnectLeaksNothing();
  void deliversFramesAndRetriesEagainAndEintr();
  void skipsAndCountsBadBuffers_data();
  void skipsAndCountsBadBuffers();
  void jpegOfAnotherSizeIsTakenAtItsOwn();
  void packsPaddedYuyvRows();
  void losesDevice_data();
  void losesDevice();
  void slowCameraKeepsItsTimes_data();
  void slowCameraKeepsItsTimes();
  void silentFormatGivesWayToTheNext_data();
  void silentFormatGivesWayToTheNext();
  void closesInOrder();
  void lighterModeWhenTheBusIsShort_data();
  void lighterModeWhenTheBusIsShort();
  void busyCameraNamesItsHolder();
  void cameraLeftStartedIsNotSilent();
  void dropQueuedLeavesOnlyNewFrames();
  void listsCaptureDevicesInNumberOrder();
};

void V4l2Test::negotiates_data() {
  QTest::addColumn<std::vector<std::uint32_t>>("formats");
  QTest::addColumn<std::vector<cap::Size>>("sizes");
  QTest::addColumn<bool>("forceSize");
  QTest::addColumn<bool>("refuseParm");
  QTest::addColumn<cap::PixelFormat>("pixel");
  QTest::addColumn<cap::Size>("size");
  QTest::addColumn<double>("fps");
  QTest::addColumn<QString>("request");  // options after the device path
  QTest::addColumn<std::vector<std::uint32_t>>("refused");  // listed, refused by S_FMT
  using V = std::vector<std::uint32_t>;
  using S = std::vector<cap::Size>;
  const S common{{320, 240}, {640, 480}, {1280, 720}};
  QTest::newRow("both offered: MJPEG wins") << V{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG} << common
                                            << false << false << cap::PixelFormat::MJPEG
                                            << cap::Size{640, 480} << 30.0 << "" << V{};
  QTest::newRow("YUYV only") << V{V4L2_PIX_FMT_YUYV} << common << false << false
                             << cap::PixelFormat::YUYV << cap::Size{640, 480} << 30.0 << "" << V{};
  QTest::newRow("MJPEG only") << V{V4L2_PIX_FMT_MJPEG} << common << false << false
                              << cap::PixelFormat::MJPEG << cap::Size{640, 480} << 30.0 << "" << V{};
  QTest::newRow("no 640x480: closest listed") << V{V4L2_PIX_FMT_YUYV}
                                              << S{{1920, 1080}, {320, 240}, {800, 600}} << false
                                              << false << cap::PixelFormat::YUYV
                                              << cap::Size{800, 600} << 30.0 << "" << V{};
  QTest::newRow("sizes not listed: asks 640x480") << V{V4L2_PIX_FMT_YUYV} << S{} << false << false
                                                  << cap::PixelFormat::YUYV << cap::Size{640, 480}
                                                  << 30.0 << "" << V{};
  QTest::newRow("driver changes the size") << V{V4L2_PIX_FMT_MJPEG} << common << true << false
                                           << cap::PixelFormat::MJPEG << cap::Size{1280, 720}
                                           << 30.0 << "" << V{};
  QTest::newRow("fixed 15 fps, S_PARM refused") << V{V4L2_PIX_FMT_YUYV} << common << false << true
                                                << cap::PixelFormat::YUYV << cap::Size{640, 480}
                                                << 15.0 << "" << V{};
  QTest::newRow("asked: 1280x720 YUYV at 15 fps") << V{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV} << common
                                                 << false << false << cap::PixelFormat::YUYV
                                                 << cap::Size{1280, 720} << 15.0
                                                 << "size=1280x720,fps=15,format=yuyv" << V{};
  QTest::newRow("asked 1080p, not listed: closest") << V{V4L2_PIX_FMT_MJPEG} << common << false << false
                                                   << cap::PixelFormat::MJPEG << cap::Size{1280, 720}
                                                   << 30.0 << "size=1920x1080" << V{};
  QTest::newRow("asked MJPEG, YUYV only") << V{V4L2_PIX_FMT_YUYV} << common << false << false
                                         << cap::PixelFormat::YUYV << cap::Size{640, 480} << 30.0
                                         << "format=mjpeg" << V{};
  QTest::newRow("no MJPEG, 720p at 30 fps: too much for USB 2.0 in YUYV, lighter NV12 first")
      << V{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12} << common << false << false
      << cap::PixelFormat::NV12 << cap::Size{1280, 720} << 30.0 << "size=1280x720" << V{};
  QTest::newRow("no MJPEG, 640x480: YUYV (4:2:2 fits)")
      << V{V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV} << common << false << false
      << cap::PixelFormat::YUYV << cap::Size{640, 480} << 30.0 << "" << V{};
  QTest::newRow("S_FMT refuses MJPEG: YUYV next") << V{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV} << common
                                                 << false << false << cap::PixelFormat::YUYV
                                                 << cap::Size{640, 480} << 30.0 << ""
                                                 << V{V4L2_PIX_FMT_MJPEG};
  QTest::newRow("S_FMT refuses both MJPEG fourccs") << V{V4L2_PIX_FMT_JPEG, V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}
                                                   << common << false << false << cap::PixelFormat::YUYV
                                                   << cap::Size{640, 480} << 30.0 << ""
                                                   << V{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_JPEG};
}

void V4l2Test::negotiates() {
  QFETCH(std::vector<std::uint32_t>, formats);
  QFETCH(std::vector<cap::Size>, sizes);
  QFETCH(bool, forceSize);
  QFETCH(bool, refuseParm);
  QFETCH(cap::PixelFormat, pixel);
  QFETCH(cap::Size, size);
  QFETCH(double, fps);
  QFETCH(QString, request);
  QFETCH(std::vector<std::uint32_t>, refused);

  fake::Script s;
  s.formats = formats;
  s.refused_formats = {refused.begin(), refused.end()};
  s.sizes = sizes;
  if (forceSize) s.forced_size = cap::Size{1280, 720};
  s.refuse_s_parm = refuseParm;
  s.native_interval = {1, 15};
  // Each step of the negotiation is interrupted once to exercise the retry.
  s.eintr_once = {VIDIOC_ENUM_FMT, VIDIOC_S_FMT, VIDIOC_REQBUFS, VIDIOC_STREAMON};
  fake::FakeDevice dev;
  dev.Add(kPath, s);

  std::string warned;
  auto connected = cap::ConnectV4l2(dev, kPath, cap::ParseCameraRequest(request.toStdString(), &warned));
  QVERIFY2(warned.empty(), warned.c_str());
  QVERIFY2(connected, connected ? "" : connected.error().message.c_str());
  auto cam = std::move(connected.value());
  const cap::StreamFormat f = cam->Format();
  QCOMPARE(f.pixel, pixel);
  QVERIFY2(f.size == size, qPrintable(QString("got %1x%2").arg(f.size.width).arg(f.size.height)));
  QCOMPARE(f.rate.fps(), fps);
  QCOMPARE(cam->Name(), std::string("Fake Cam (/dev/video0)"));
  QCOMPARE(dev.buffers(kPath), std::size_t(cap::kV4l2BufferCount));
  QCOMPARE(dev.queued(kPath), std::size_t(cap::kV4l2BufferCount));
  QCOMPARE(dev.mapped(), std::size_t(cap::kV4l2BufferCount));
  // The last S_FMT asked for the format that runs.
  const cap::PixelFormatInfo* asked = cap::InfoForV4l2(dev.requested_format(kPath).pixelformat);
  QVERIFY(asked);
  QCOMPARE(asked->pixel, pixel);
}

// A device that lists a range of sizes rather than sizes: the size asked
// for, brought onto the range and its steps.
void V4l2Test::stepwiseSizes_data() {
  QTest::addColumn<QString>("request");
  QTest::addColumn<cap::Size>("size");
  QTest::newRow("default size, on a step") << "" << cap::Size{640, 480};
  QTest::newRow("between steps: the one below") << "size=650x487" << cap::Size{640, 480};
  QTest::newRow("beyond the range: its edge") << "size=4000x3000" << cap::Size{1920, 1080};
  QTest::newRow("below the range: its edge") << "size=100x50" << cap::Size{160, 120};
}

void V4l2Test::stepwiseSizes() {
  QFETCH(QString, request);
  QFETCH(cap::Size, size);
  fake::Script s;
  s.stepwise = v4l2_frmsize_stepwise{160, 1920, 16, 120, 1080, 8};
  fake::FakeDevice dev;
  dev.Add(kPath, s);
  std::string warned;
  auto connected = cap::ConnectV4l2(dev, kPath, cap::ParseCameraRequest(request.toStdString(), &warned));
  QVERIFY2(connected, connected ? "" : connected.error().message.c_str());
  const v4l2_pix_format asked = dev.requested_format(kPath);
  QVERIFY2((cap::Size{int(asked.width), int(asked.height)}) == size,
           qPrintable(QString("asked for %1x%2").arg(asked.width).arg(asked.height)));
}

void V4l2Test::connectFailures_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("expected");  // all of these in the message
  QTest::addColumn<int>("cause");
  using C = cap::Cause;
  QTest::newRow("busy") << "busy" << "/dev/video0|Device or resource busy" << int(C::CameraBusy);
  QTest::newRow("missing") << "missing" << "/dev/video7|No such file" << int(C::NotFound);
  QTest::newRow("not capture") << "output" << "/dev/video0|not a video capture device" << int(C::Other);
  QTest::newRow("no streaming") << "nostream" << "/dev/video0|streaming" << int(C::Other);
  QTest::newRow("no usable format") << "h264" << "/dev/video0|no format we can show" << int(C::NoFormat);
  // The same errno means what it means for the call that returned it.
  QTest::newRow("not allowed") << "eacces" << "/dev/video0|Permission denied" << int(C::CameraForbidden);
  QTest::newRow("bus out of bandwidth in every mode")
      << "nobus" << "VIDIOC_STREAMON|No space left on device" << int(C::NoBandwidth);
  QTest::newRow("camera fails to start") << "eproto" << "VIDIOC_STREAMON|Protocol error" << int(C::CameraFault);
}

void V4l2Test::connectFailures() {
  QFETCH(QString, setup);
  QFETCH(QString, expected);
  QFETCH(int, cause);
  fake::Script s;
  if (setup == "busy") s.open_errno = EBUSY;
  if (setup == "eacces") s.open_errno = EACCES;
  if (setup == "nobus") s.bus_bytes_per_second = 1;
  if (setup == "eproto") s.streamon_errno = EPROTO;
  if (setup == "output") s.device_caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
  if (setup == "nostream") s.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
  if (setup == "h264") s.formats = {V4L2_PIX_FMT_H264};
  fake::FakeDevice dev;
  dev.Add(kPath, s);
  auto r = cap::ConnectV4l2(dev, setup == "missing" ? "/dev/video7" : kPath);
  QVERIFY(!r);
  const QString msg = QString::fromStdString(r.error().message);
  for (const QString& part : expected.split('|'))
    QVERIFY2(msg.contains(part), qPrintable("message: " + msg));
  QCOMPARE(int(r.error().cause), cause);
  QCOMPARE(dev.open_fds(), std::size_t(0));
  QCOMPARE(dev.mapped(), std::size_t(0));
}

void V4l2Test::failedConnectLeaksNothing_data() {
  QTest::addColumn<unsigned long>("request");
  QTest::addColumn<QString>("named");
  QTest::newRow("S_FMT") << (unsigned long)VIDIOC_S_FMT << "VIDIOC_S_FMT";
  QTest::newRow("REQBUFS") << (unsigned long)VIDIOC_REQBUFS << "VIDIOC_REQBUFS";
  QTest::newRow("QBUF") << (unsigned long)VIDIOC_QBUF << "VIDIOC_QBUF";
  QTest::newRow("STREAMON") << (unsigned long)VIDIOC_STREAMON << "VIDIOC_STREAMON";
}

void V4l2Test::failedConnectLeaksNothing() {
  QFETCH(unsigned long, request);
  QFETCH(QString, named);
  fake::Script s;
  s.fail_requests = {request};
  fake::FakeDevice dev;
  dev.Add(kPath, s);
  auto r = cap::ConnectV4l2(dev, kPath);
  QVERIFY(!r);
  const QString msg = QString::fromStdString(r.error().message);
  QVERIFY2(msg.contains(named) && msg.contains("Invalid argument"), qPrintable(msg));
  QCOMPARE(dev.mapped(), std::size_t(0));
  QCOMPARE(dev.open_fds(), std::size_t(0));
}

void V4l2Test::deliversFramesAndRetriesEagainAndEintr() {
  const cap::Size size{640, 480};
  fake::Script s;
  const auto a = testsupport::YuyvFill(size, 100, 90, 200);
  const auto b = testsupport::YuyvFill(size, 50, 128, 128);
  s.steps = {FrameStep(a), Ev(Event::Eagain), Ev(Event::Eintr), Ev(Event::PollEintr),
             Ev(Event::Eagain), FrameStep(b)};
  Rig rig(s);
  QVERIFY(rig.cam);

  cap::RawFrame f;
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  QVERIFY(f.data == a);
  QCOMPARE(f.sequence, std::uint64_t(0));
  QCOMPARE(f.pixel, cap::PixelFormat::YUYV);
  QVERIFY(f.size == size);
  const std::int64_t t1 = f.timestamp_us;
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  QVERIFY(f.data == b);
  QCOMPARE(f.sequence, std::uint64_t(1));
  QVERIFY(f.timestamp_us >= t1);
  QCOMPARE(rig.cam->Next(f, 10ms), cap::NextStatus::Timeout);
  QCOMPARE(rig.cam->Counters().delivered, std::uint64_t(2));
  QCOMPARE(rig.dev.queued(kPath), std::size_t(cap::kV4l2BufferCount));  // every buffer went back
}

void V4l2Test::slowCameraKeepsItsTimes_data() {
  QTest::addColumn<bool>("monotonic");
  QTest::addColumn<bool>("behind");  // flagged monotonic, stamped seconds back
  QTest::newRow("stamped on the monotonic clock: the driver's stamps") << true << false;
  QTest::newRow("stamped on another clock: the dequeue time") << false << false;
  QTest::newRow("said monotonic, seconds behind: onto the arrivals, spacing kept") << true << true;
}

// A camera that says 30 fps and delivers 15: consecutive sequence numbers,
// and the frames' times, not their numbers, tell the rate.
void V4l2Test::slowCameraKeepsItsTimes() {
  QFETCH(bool, monotonic);
  QFETCH(bool, behind);
  fake::Script s;
  s.deliver_interval = v4l2_fract{1, 15};
  s.monotonic_stamps = monotonic;
  s.stamps_behind = behind;
  for (int i = 0; i < 6; ++i) s.steps.push_back(FrameStep(testsupport::YuyvFill({640, 480}, 10, 128, 128)));
  Rig rig(s);
  QVERIFY(rig.cam);
  QCOMPARE(rig.cam->Format().rate.fps(), 30.0);
  cap::RawFrame f;
  std::vector<std::int64_t> stamps;
  for (std::uint64_t n = 0; n < 6; ++n) {
    QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
    const std::int64_t now = cap::MonotonicUs();
    QCOMPARE(f.sequence, n);
    QVERIFY2(f.timestamp_us <= now && now - f.timestamp_us < 50'000,
             qPrintable(QString("stamped %1 us before it was taken").arg(now - f.timestamp_us)));
    stamps.push_back(f.timestamp_us);
  }
  const double fps = 5e6 / double(stamps.back() - stamps.front());
  // Arrival times carry the scheduler's jitter; the driver's own stamps none.
  const double within = !monotonic ? 2.0 : behind ? 0.5 : 0.01;
  QVERIFY2(std::abs(fps - 15) < within, qPrintable(QString("%1 fps from the stamps").arg(fps)));
}

// Every kind of bad buffer is requeued, counted by its kind and never handed
// out; the good one after them comes out whole, its sequence counting the
// periods the bad ones used. With nothing good, Next times out untouched.
void V4l2Test::skipsAndCountsBadBuffers_data() {
  QTest::addColumn<std::vector<std::uint32_t>>("formats");
  QTest::addColumn<Steps>("steps");
  QTest::addColumn<bool>("delivers");  // else: times out
  QTest::addColumn<std::vector<std::uint8_t>>("kept");  // the frame handed out
  QTest::addColumn<std::uint64_t>("sequence");          // of the frame handed out, or left as it was
  QTest::addColumn<Counts>("counts");                   // delivered, error, short, corrupt

  const cap::Size size{640, 480};
  const auto good = testsupport::YuyvFill(size, 120, 128, 128);
  auto short_frame = good;
  short_frame.resize(good.size() - 2);
  fake::Step empty = FrameStep(good);
  empty.bytesused = 0;
  QTest::newRow("device error, empty, short")
      << std::vector<std::uint32_t>{V4L2_PIX_FMT_YUYV}
      << Steps{FrameStep(good, V4L2_BUF_FLAG_ERROR), empty, FrameStep(short_frame), FrameStep(good)}
      << true << good << std::uint64_t(3) << Counts{1, 1, 2, 0};

  const auto jpeg = testsupport::QtJpeg(size);
  std::vector<std::uint8_t> garbage(5000, 0x5A);
  garbage[0] = 0xFF, garbage[1] = 0xD8, garbage[4998] = 0xFF, garbage[4999] = 0xD9;
  auto padded = jpeg;
  padded.resize(jpeg.size() + 300, 0);
  // The padding after the end marker is dropped from the one kept.
  QTest::newRow("corrupt JPEGs, then a padded one")
      << std::vector<std::uint32_t>{V4L2_PIX_FMT_MJPEG}
      << Steps{FrameStep(Truncated(jpeg)), FrameStep(garbage), FrameStep(padded)}
      << true << jpeg << std::uint64_t(2) << Counts{1, 0, 0, 2};

  QTest::newRow("only bad buffers") << std::vector<std::uint32_t>{V4L2_PIX_FMT_YUYV}
                                    << Steps{FrameStep({1, 2, 3}), FrameStep({1, 2, 3}), FrameStep({1, 2, 3})}
                                    << false << std::vector<std::uint8_t>{} << std::uint64_t(77)
                                    << Counts{0, 0, 3, 0};
}

void V4l2Test::skipsAndCountsBadBuffers() {
  QFETCH(std::vector<std::uint32_t>, formats);
  QFETCH(Steps, steps);
  QFETCH(bool, delivers);
  QFETCH(std::vector<std::uint8_t>, kept);
  QFETCH(std::uint64_t, sequence);
  QFETCH(Counts, counts);
  fake::Script s;
  s.formats = formats;
  s.steps = steps;
  Rig rig(s);
  QVERIFY(rig.cam);

  cap::RawFrame f;
  f.sequence = 77;
  QCOMPARE(rig.cam->Next(f, delivers ? 1000ms : 50ms), delivers ? cap::NextStatus::Ok : cap::NextStatus::Timeout);
  if (delivers) {
    QCOMPARE(f.pixel, cap::InfoForV4l2(formats[0])->pixel);
    QVERIFY(f.data == kept);
  }
  QCOMPARE(f.sequence, sequence);
  const cap::CameraCounters c = rig.cam->Counters();
  QCOMPARE((Counts{c.delivered, c.skipped_error, c.skipped_short, c.skipped_corrupt}), counts);
  QCOMPARE(rig.dev.queued(kPath), std::size_t(cap::kV4l2BufferCount));
}

// Cameras that agreed to one size and send JPEGs of another: each frame is
// handed out at the size its header says, and the stream's format follows.
void V4l2Test::jpegOfAnotherSizeIsTakenAtItsOwn() {
  const cap::Size agreed{640, 480}, sent{320, 240}, later{160, 120};
  fake::Script s;
  s.formats = {V4L2_PIX_FMT_MJPEG};
  const auto first = testsupport::QtJpeg(sent), second = testsupport::QtJpeg(later);
  s.steps = {FrameStep(first), FrameStep(second)};
  Rig rig(s);
  QVERIFY(rig.cam);
  QVERIFY(rig.cam->Format().size == agreed);

  cap::RawFrame f;
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  QVERIFY(f.data == first);
  QVERIFY2(f.size == sent, qPrintable(QString("handed out as %1x%2").arg(f.size.width).arg(f.size.height)));
  QVERIFY(f.checked);
  QVERIFY(rig.cam->Format().size == sent);
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  QVERIFY(f.size == later);
  QVERIFY(rig.cam->Format().size == later);
  QCOMPARE(rig.cam->Counters().skipped_corrupt, std::uint64_t(0));

  // What it hands out decodes at that size.
  cap::FrameDecoder dec;
  cap::Image img;
  QVERIFY(dec.Decode(f, img).ok());
  QVERIFY(img.size == later);
}

void V4l2Test::packsPaddedYuyvRows() {
  const std::size_t pitch = 640 * 2 + 64;
  std::vector<std::uint8_t> padded(pitch * 480, 0xEE);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 1280; ++x) padded[y * pitch + x] = std::uint8_t(y + x);
  fake::Script s;
  s.pitch_padding = 64;
  s.steps = {FrameStep(padded)};
  Rig rig(s);
  QVERIFY(rig.cam);
  cap::RawFrame f;
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  QCOMPARE(f.data.size(), std::size_t(640 * 480 * 2));
  bool same = true;
  for (int y = 0; y < 480 && same; ++y)
    for (int x = 0; x < 1280 && same; ++x) same = f.data[y * 1280 + x] == std::uint8_t(y + x);
  QVERIFY2(same, "rows should be packed without the padding");
}

void V4l2Test::losesDevice_data() {
  QTest::addColumn<int>("event");
  QTest::newRow("ENODEV") << int(Event::Enodev);
  QTest::newRow("EIO") << int(Event::Eio);
  QTest::newRow("POLLERR") << int(Event::PollErr);
}

void V4l2Test::losesDevice() {
  QFETCH(int, event);
  const auto frame = testsupport::YuyvFill({640, 480}, 80, 128, 128);
  fake::Script s;
  s.steps = {FrameStep(frame), Ev(Event(event)), FrameStep(frame)};
  Rig rig(s);
  QVERIFY(rig.cam);

  testsupport::StderrCapture err;
  cap::RawFrame f;
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Lost);
  // Released at once, so the device can be plugged back in and reopened.
  QCOMPARE(rig.dev.open_fds(), std::size_t(0));
  QCOMPARE(rig.dev.mapped(), std::size_t(0));
  const std::size_t calls = rig.dev.log().size();
  for (int i = 0; i < 50; ++i) QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Lost);
  QCOMPARE(rig.dev.log().size(), calls);  // later calls do not touch the device
  const std::string text = err.Text();
  QVERIFY2(std::count(text.begin(), text.end(), '\n') == 1, text.c_str());
  QVERIFY2(text.find("Fake Cam (/dev/video0)") != std::string::npos, text.c_str());
}

void V4l2Test::silentFormatGivesWayToTheNext_data() {
  QTest::addColumn<std::vector<std::uint32_t>>("silent");
  QTest::addColumn<QString>("outcome");  // the format frames come in, or "lost: <why>"
  using V = std::vector<std::uint32_t>;
  QTest::newRow("MJPEG never sends: YUYV does") << V{V4L2_PIX_FMT_MJPEG} << "YUYV";
  QTest::newRow("nothing ever sends") << V{V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}
                                      << "lost: no frame came in MJPEG, YUYV";
}

void V4l2Test::silentFormatGivesWayToTheNext() {
  QFETCH(std::vector<std::uint32_t>, silent);
  QFETCH(QString, outcome);
  fake::Script s;
  s.formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
  s.silent_formats = {silent.begin(), silent.end()};
  for (int i = 0; i < 3; ++i) s.steps.push_back(FrameStep(testsupport::YuyvFill({640, 480}, 90, 128, 128)));
  cap::CameraRequest quick;
  quick.first_frame_limit = 30ms;
  Rig rig(s, quick);
  QVERIFY(rig.cam);
  cap::Camera& cam = *rig.cam;
  QCOMPARE(cam.Format().pixel, cap::PixelFormat::MJPEG);

  testsupport::StderrCapture err;
  cap::RawFrame f;
  cap::NextStatus st = cap::NextStatus::Timeout;
  // The fake answers at once: wall-clock time must pass for the limit.
  QElapsedTimer clock;
  clock.start();
  while (st == cap::NextStatus::Timeout && clock.elapsed() < 2000) st = cam.Next(f, 10ms);
  if (outcome.startsWith("lost: ")) {
    QCOMPARE(st, cap::NextStatus::Lost);
    const cap::Error why = cam.Failure();
    QCOMPARE(why.cause, cap::Cause::NoFrames);
    QVERIFY2(QString::fromStdString(why.message).contains(outcome.mid(6)), why.message.c_str());
    QCOMPARE(rig.dev.open_fds(), std::size_t(0));
  } else {
    QCOMPARE(st, cap::NextStatus::Ok);
    QCOMPARE(f.pixel, cap::PixelFormat::YUYV);
    QCOMPARE(cam.Format().pixel, cap::PixelFormat::YUYV);
    QCOMPARE(rig.dev.mapped(), std::size_t(cap::kV4l2BufferCount));  // the first format's buffers were given back
    QVERIFY2(err.Text().find("trying YUYV") != std::string::npos, err.Text().c_str());
  }
}

void V4l2Test::closesInOrder() {
  fake::FakeDevice dev;
  dev.Add(kPath, fake::Script{});
  {
    auto cam = Connect(dev);
    QVERIFY(cam);
  }
  const std::size_t n = cap::kV4l2BufferCount;
  std::vector<std::string> tail(dev.log().end() - std::ptrdiff_t(n + 2), dev.log().end());
  std::vector<std::string> expected{"STREAMOFF"};
  expected.insert(expected.end(), n, "munmap");
  expected.push_back("close");
  QVERIFY2(tail == expected, qPrintable(QString::fromStdString(tail.front() + " ... " + tail.back())));
  QCOMPARE(dev.open_fds(), std::size_t(0));
  QCOMPARE(dev.mapped(), std::size_t(0));
}

void V4l2Test::listsCaptureDevicesInNumberOrder() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string d = dir.path().toStdString();
  fake::FakeDevice dev;
  auto add = [&](const std::string& name, fake::Script s) {
    std::ofstream(d + "/" + name).put('\0');
    dev.Add(d + "/" + name, std::move(s));
  };
  fake::Script cam;
  fake::Script meta;  // a camera's second node: metadata only
  meta.device_caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  fake::Script legacy;  // a driver too old to report device_caps
  legacy.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  legacy.device_caps = 0;
  legacy.card = "Old Cam";
  fake::Script busy = cam;  // in use elsewhere: it answers queries, refuses to stream
  busy.card = "Busy Cam";
  busy.fail_requests = {VIDIOC_S_FMT, VIDIOC_REQBUFS, VIDIOC_STREAMON};
  add("video5", busy);
  add("video10", cam);
  add("video2", cam);
  add("video3", meta);
  add("video1", legacy);
  std::ofstream(d + "/videoX").put('\0');
  std::ofstream(d + "/vbi0").put('\0');

  const auto listing = cap::ListV4l2Devices(dev, d);
  QStringList got;
  for (const auto& e : listing.cameras) got << QString::fromStdString(cap::V4l2DisplayName(e)).remove(dir.path() + "/");
  QCOMPARE(got, QStringList({"Old Cam (video1)", "Fake Cam (video2)", "Busy Cam (video5)",
                             "Fake Cam (video10)"}));
  QCOMPARE(listing.nodes.size(), std::size_t(5));  // the metadata node too
  QCOMPARE(dev.open_fds(), std::size_t(0));
}

void V4l2Test::lighterModeWhenTheBusIsShort_data() {
  QTest::addColumn<std::vector<std::uint32_t>>("formats");
  QTest::addColumn<std::vector<cap::Size>>("sizes");
  QTest::addColumn<double>("bus");  // bytes a second
  QTest::addColumn<cap::PixelFormat>("pixel");
  QTest::addColumn<cap::Size>("size");
  QTest::addColumn<int>("fps");
  using V = std::vector<std::uint32_t>;
  using S = std::vector<cap::Size>;
  const S three{{1280, 720}, {640, 480}, {320, 240}};
  // Asked: YUYV 1280x720 at 30 fps, 55 MB/s.
  QTest::newRow("room on the bus: the mode asked for")
      << V{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG} << three << 1e9 << cap::PixelFormat::YUYV
      << cap::Size{1280, 720} << 30;
  QTest::newRow("compressed at the same size first")
      << V{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG} << three << 24.5e6 << cap::PixelFormat::MJPEG
      << cap::Size{1280, 720} << 30;
  QTest::newRow("raw only: a smaller size at the same rate")
      << V{V4L2_PIX_FMT_YUYV} << three << 24.5e6 << cap::PixelFormat::YUYV << cap::Size{640, 480} << 30;
  QTest::newRow("raw only, one size: a lower rate")
      << V{V4L2_PIX_FMT_YUYV} << S{{1280, 720}} << 20e6 << cap::PixelFormat::YUYV
      << cap::Size{1280, 720} << 10;
}

void V4l2Test::lighterModeWhenTheBusIsShort() {
  QFETCH(std::vector<std::uint32_t>, formats);
  QFETCH(std::vector<cap::Size>, sizes);
  QFETCH(double, bus);
  QFETCH(cap::PixelFormat, pixel);
  QFETCH(cap::Size, size);
  QFETCH(int, fps);
  fake::Script s;
  s.formats = formats;
  s.sizes = sizes;
  s.bus_bytes_per_second = bus;
  cap::CameraRequest want;
  want.pixel = cap::PixelFormat::YUYV;
  want.size = cap::Size{1280, 720};
  want.fps = 30;
  testsupport::StderrCapture err;
  Rig rig(s, want);
  QVERIFY(rig.cam);
  const cap::StreamFormat f = rig.cam->Format();
  QCOMPARE(f.pixel, pixel);
  QVERIFY(f.size == size);
  QCOMPARE(qRound(f.rate.fps()), fps);
  const bool lighter = bus < 1e9;
  QCOMPARE(rig.cam->Lighter(), lighter);
  QCOMPARE(err.Text().find("bus cannot carry") != std::string::npos, lighter);
  QCOMPARE(rig.dev.mapped(), std::size_t(cap::kV4l2BufferCount));  // the refused modes' buffers were given back
}

void V4l2Test::busyCameraNamesItsHolder() {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/video0").toStdString();
  std::ofstream(path).put('\0');
  int ready[2];
  QVERIFY(pipe(ready) == 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDONLY);
    prctl(PR_SET_NAME, "firefox");
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(fd < 0);
  }
  char c;
  QCOMPARE(read(ready[0], &c, 1), ssize_t(1));
  fake::Script s;
  s.open_errno = EBUSY;
  fake::FakeDevice dev;
  dev.Add(path, s);
  auto r = cap::ConnectV4l2(dev, path);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  QVERIFY(!r);
  QCOMPARE(r.error().cause, cap::Cause::CameraBusy);
  QCOMPARE(r.error().holder, std::string("firefox"));
}

void V4l2Test::cameraLeftStartedIsNotSilent() {
  // A camera whose frames wait while nobody asks for them, for longer than
  // a format is given to send its first one.
  fake::Script s;
  s.formats = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV};
  for (int i = 0; i < 3; ++i) s.steps.push_back(FrameStep(testsupport::QtJpeg({640, 480})));
  cap::CameraRequest quick;
  quick.first_frame_limit = 50ms;
  Rig rig(s, quick);
  QVERIFY(rig.cam);
  QTest::qWait(200);
  testsupport::StderrCapture err;
  cap::RawFrame f;
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  QCOMPARE(f.pixel, cap::PixelFormat::MJPEG);
  QCOMPARE(rig.cam->Format().pixel, cap::PixelFormat::MJPEG);
  QVERIFY2(err.Text().empty(), err.Text().c_str());
}

void V4l2Test::dropQueuedLeavesOnlyNewFrames() {
  fake::Script s;
  s.deliver_interval = v4l2_fract{1, 30};
  for (int i = 0; i < 60; ++i) s.steps.push_back(FrameStep(testsupport::YuyvFill({640, 480}, 90, 128, 128)));
  Rig rig(s);
  QVERIFY(rig.cam);
  QTest::qWait(300);  // about nine frames made meanwhile
  rig.cam->DropQueued();
  const std::int64_t asked_us = cap::MonotonicUs();
  cap::RawFrame f;
  QCOMPARE(rig.cam->Next(f, 1000ms), cap::NextStatus::Ok);
  // At most the frame under way when asked: one period old.
  QVERIFY2(f.timestamp_us >= asked_us - 34'000,
           qPrintable(QString("frame %1 us old").arg(asked_us - f.timestamp_us)));
  QVERIFY(f.sequence >= 8);
  QCOMPARE(rig.cam->Counters().delivered, std::uint64_t(1));
}

QTEST_GUILESS_MAIN(V4l2Test)
#include "tst_v4l2.moc"
