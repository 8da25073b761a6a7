// The test-pattern camera: the frame counter read back from decoded frames
// in every format, its faults (corrupt, lost, busy), and its pacing like a
// real camera's.
#include <QtTest>

#include <random>
#include <set>
#include <thread>

#include "capture/drivers/decode.h"
#include "capture/drivers/pattern.h"
#include "capture/drivers/picture.h"
#include "capture/drivers/registry.h"

using namespace std::chrono_literals;

namespace {

std::unique_ptr<cap::Camera> ConnectTest(const char* options) {
  std::string warning;
  auto opts = cap::ParsePatternOptions(options, &warning);
  if (!warning.empty()) qWarning("%s", warning.c_str());
  auto r = cap::ConnectPattern(opts);
  if (!r) qWarning("%s", r.error().message.c_str());
  return r ? std::move(r.value()) : nullptr;
}

// A pattern camera with its decoder: each Next() leaves the frame in `raw`
// and the full-size picture, as a bitmap would hold it, in `pic`.
struct Run {
  explicit Run(const QString& options) : cam(ConnectTest(options.toUtf8().constData())) {}
  cap::NextStatus Next(std::chrono::milliseconds timeout = 1000ms) {
    cap::LivePicture live;
    const cap::NextStatus st = cap::NextPicture(*cam, dec, raw, {}, live, timeout);
    if (st == cap::NextStatus::Ok && !dec.Decode(raw, pic)) return cap::NextStatus::Timeout;
    return st;
  }
  std::unique_ptr<cap::Camera> cam;
  cap::FrameDecoder dec;
  cap::RawFrame raw;
  cap::Image pic;
};

// Every pixel of every block is pure black or pure white, per the bits of n.

QString BlocksExact(const cap::Image& img, std::uint32_t n) {
  for (int i = 0; i < cap::kCounterBits; ++i) {
    const std::uint8_t want = ((n >> (cap::kCounterBits - 1 - i)) & 1) ? 255 : 0;
    for (int y = 0; y < cap::kCounterBlock; ++y)
      for (int x = i * 16; x < i * 16 + 16; ++x)
        for (int c = 0; c < 3; ++c)
          if (img.bgr[y * img.stride() + x * 3 + c] != want)
            return QString("frame %1: block %2 pixel (%3,%4) is %5, want %6")
                .arg(n).arg(i).arg(x).arg(y).arg(img.bgr[y * img.stride() + x * 3 + c]).arg(want);
  }
  return {};
}

// A picture drawn by hand, blocks at noisy levels either side of 128.
cap::Image HandDrawn(std::uint32_t value, cap::Size size, std::mt19937& rng) {
  cap::Image img;
  img.size = size;
  img.bgr.assign(img.stride() * size.height, 128);
  for (int i = 0; i < 24; ++i) {
    const bool one = (value >> (23 - i)) & 1;
    for (int y = 0; y < 16; ++y)
      for (int x = i * 16; x < i * 16 + 16; ++x)
        for (int c = 0; c < 3; ++c)
          img.bgr[y * img.stride() + x * 3 + c] =
              std::uint8_t(one ? 150 + rng() % 106 : rng() % 106);
    // One pixel of the wrong colour (JPEG ringing) must not flip the bit.
    img.bgr[5 * img.stride() + (i * 16 + 5) * 3] = one ? 0 : 255;
  }
  return img;
}

}  // namespace

class PatternTest : public QObject {
  Q_OBJECT

 private slots:
  void counterReadsBackFromFrames_data();
  void counterReadsBackFromFrames();
  void readerOnHandDrawnPictures_data();
  void readerOnHandDrawnPictures();
  void barsMove();
  void corruptFramesAreSkippedAndCounted_data();
  void corruptFramesAreSkippedAndCounted();
  void lostAfterN();
  void busyFailsConnect();
  void pacedLikeACamera();
  void slowRateTimesOut();
  void reportsItsFormat();
  void flashesOnWholeSeconds_data();
  void flashesOnWholeSeconds();
  void deliversLessThanItAnnounces_data();
  void deliversLessThanItAnnounces();
  void deliverSettingsAreChecked();
};

void PatternTest::counterReadsBackFromFrames_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<bool>("exactBlocks");
  // Every format of the table, the blocks exact where no JPEG blurs them.
  for (const cap::PixelFormatInfo& f : cap::PixelFormats())
    QTest::newRow(f.name) << QString("pace=0,format=%1").arg(QString(f.name).toLower()) << f.raw();
  QTest::newRow("YUYV narrowest 384x16") << "pace=0,size=384x16" << true;
  QTest::newRow("NV12 odd height 384x17") << "pace=0,size=384x17,format=nv12" << true;
  QTest::newRow("MJPEG 1280x720") << "pace=0,format=mjpeg,size=1280x720" << false;
}

void PatternTest::counterReadsBackFromFrames() {
  QFETCH(QString, options);
  QFETCH(bool, exactBlocks);
  Run run(options);
  QVERIFY(run.cam);
  for (std::uint32_t n = 1; n <= 101; ++n) {
    QCOMPARE(run.Next(), cap::NextStatus::Ok);
    QCOMPARE(cap::ReadFrameCounter(run.pic), n);
    QCOMPARE(run.raw.sequence, std::uint64_t(n - 1));
    if (exactBlocks) {
      const QString why = BlocksExact(run.pic, n);
      QVERIFY2(why.isEmpty(), qPrintable(why));
    }
  }
  QCOMPARE(run.dec.Corrupt(), std::uint64_t(0));
  // A new connection counts from 1 again.
  Run again(options);
  QCOMPARE(again.Next(), cap::NextStatus::Ok);
  QCOMPARE(cap::ReadFrameCounter(again.pic), 1u);
}

void PatternTest::readerOnHandDrawnPictures_data() {
  QTest::addColumn<quint32>("value");
  QTest::addColumn<cap::Size>("size");
  QTest::addColumn<quint32>("expected");
  QTest::newRow("1") << 1u << cap::Size{384, 16} << 1u;
  QTest::newRow("all ones") << 0xFFFFFFu << cap::Size{640, 480} << 0xFFFFFFu;
  QTest::newRow("alternating") << 0xA5A5A5u << cap::Size{400, 20} << 0xA5A5A5u;
  QTest::newRow("101") << 101u << cap::Size{1280, 720} << 101u;
}

void PatternTest::readerOnHandDrawnPictures() {
  QFETCH(quint32, value);
  QFETCH(cap::Size, size);
  QFETCH(quint32, expected);
  std::mt19937 rng(value);
  QCOMPARE(cap::ReadFrameCounter(HandDrawn(value, size, rng)), expected);

  // Too small to hold a counter.
  cap::Image narrow = HandDrawn(value, size, rng);
  narrow.size.width = 382;
  narrow.bgr.resize(narrow.stride() * narrow.size.height);
  QCOMPARE(cap::ReadFrameCounter(narrow), 0u);
  QCOMPARE(cap::ReadFrameCounter(cap::Image{}), 0u);
}

void PatternTest::barsMove() {
  Run run("pace=0");
  QVERIFY(run.cam);
  QCOMPARE(run.Next(), cap::NextStatus::Ok);
  const cap::Image a = run.pic;
  QCOMPARE(run.Next(), cap::NextStatus::Ok);
  const cap::Image& b = run.pic;
  const std::size_t row = a.stride() * 100;  // below the counter, above the digits
  const std::vector<std::uint8_t> ra(a.bgr.begin() + row, a.bgr.begin() + row + a.stride());
  const std::vector<std::uint8_t> rb(b.bgr.begin() + row, b.bgr.begin() + row + b.stride());
  QVERIFY2(ra != rb, "the bars should move from one frame to the next");
  std::set<std::vector<std::uint8_t>> colours;
  for (std::size_t x = 0; x < ra.size(); x += 3) colours.insert({ra[x], ra[x + 1], ra[x + 2]});
  QVERIFY2(colours.size() >= 6, qPrintable(QString("only %1 colours in a row").arg(colours.size())));
}

void PatternTest::corruptFramesAreSkippedAndCounted_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<bool>("jpeg");
  QTest::newRow("YUYV short buffers") << "pace=0,corrupt=3" << false;
  QTest::newRow("truncated JPEG") << "pace=0,corrupt=3,format=mjpeg" << true;
}

void PatternTest::corruptFramesAreSkippedAndCounted() {
  QFETCH(QString, options);
  QFETCH(bool, jpeg);
  Run run(options);
  QVERIFY(run.cam);
  // Produced frames 3, 6, 9 and 12 are bad; ten good ones take fourteen.
  for (std::uint32_t n = 1; n <= 10; ++n) {
    QCOMPARE(run.Next(), cap::NextStatus::Ok);
    QCOMPARE(cap::ReadFrameCounter(run.pic), n);
  }
  QCOMPARE(run.raw.sequence, std::uint64_t(13));  // the skipped periods show in the clock
  const cap::CameraCounters c = run.cam->Counters();
  QCOMPARE(c.delivered, std::uint64_t(10));
  QCOMPARE(jpeg ? c.skipped_corrupt : c.skipped_short, std::uint64_t(4));
  QCOMPARE(jpeg ? c.skipped_short : c.skipped_corrupt, std::uint64_t(0));
  QCOMPARE(run.dec.Corrupt(), std::uint64_t(0));  // none got past the camera
}

void PatternTest::lostAfterN() {
  auto cam = ConnectTest("pace=0,lost=5");
  QVERIFY(cam);
  cap::RawFrame raw;
  for (int i = 0; i < 5; ++i) QCOMPARE(cam->Next(raw, 1000ms), cap::NextStatus::Ok);
  for (int i = 0; i < 3; ++i) QCOMPARE(cam->Next(raw, 1000ms), cap::NextStatus::Lost);
  QCOMPARE(cam->Counters().delivered, std::uint64_t(5));
}

void PatternTest::busyFailsConnect() {
  std::string warning;
  auto r = cap::ConnectPattern(cap::ParsePatternOptions("busy", &warning));
  QVERIFY(warning.empty());
  QVERIFY(!r);
  QVERIFY2(QString::fromStdString(r.error().message).contains("busy"), r.error().message.c_str());
}

void PatternTest::pacedLikeACamera() {
  Run run("fps=50");
  QVERIFY(run.cam);
  const cap::RawFrame& raw = run.raw;
  QCOMPARE(run.Next(), cap::NextStatus::Ok);
  QCOMPARE(raw.sequence, std::uint64_t(0));
  // Fall behind by far more than the four frames a camera queues.
  std::this_thread::sleep_for(300ms);
  QCOMPARE(run.Next(), cap::NextStatus::Ok);
  QVERIFY2(raw.sequence >= 15 - 1, qPrintable(QString("sequence %1").arg(raw.sequence)));
  QCOMPARE(cap::ReadFrameCounter(run.pic), 2u);  // handed-out frames, not periods
  const std::uint64_t seq = raw.sequence;
  const std::int64_t stamp = raw.timestamp_us;
  QCOMPARE(run.Next(), cap::NextStatus::Ok);
  QCOMPARE(raw.sequence, seq + 1);
  QVERIFY2(std::abs(raw.timestamp_us - stamp - 20000) <= 1,
           qPrintable(QString("frames stamped %1 us apart").arg(raw.timestamp_us - stamp)));
}

// Slow rate: the next frame is not due yet.
void PatternTest::slowRateTimesOut() {
  cap::RawFrame raw;
  auto cam = ConnectTest("fps=1");
  QVERIFY(cam);
  QCOMPARE(cam->Next(raw, 1000ms), cap::NextStatus::Ok);
  QCOMPARE(cam->Next(raw, 0ms), cap::NextStatus::Timeout);
  QCOMPARE(cam->Next(raw, 20ms), cap::NextStatus::Timeout);
}

void PatternTest::reportsItsFormat() {
  auto cam = ConnectTest("size=1280x720,fps=15,format=mjpeg,pace=0");
  QVERIFY(cam);
  const cap::StreamFormat f = cam->Format();
  QCOMPARE(f.pixel, cap::PixelFormat::MJPEG);
  QVERIFY(f.size == (cap::Size{1280, 720}));
  QCOMPARE(f.rate.fps(), 15.0);
  QCOMPARE(cam->Name(), std::string("Patrón de prueba"));
  cap::RawFrame raw;
  QCOMPARE(cam->Next(raw, 1000ms), cap::NextStatus::Ok);
  QCOMPARE(raw.pixel, cap::PixelFormat::MJPEG);
  QVERIFY(raw.size == (cap::Size{1280, 720}));
}

void PatternTest::flashesOnWholeSeconds_data() {
  QTest::addColumn<QString>("format");
  QTest::newRow("YUYV") << "yuyv";
  QTest::newRow("NV12") << "nv12";
  QTest::newRow("GREY") << "grey";
  QTest::newRow("MJPEG") << "mjpeg";
}

// White exactly on the frames due on a whole second of the monotonic clock,
// which the frame clock then lands on: a flash has a known time.
void PatternTest::flashesOnWholeSeconds() {
  QFETCH(QString, format);
  Run run("fps=50,flash,format=" + format);
  QVERIFY(run.cam);
  const cap::RawFrame& raw = run.raw;
  const cap::Image& pic = run.pic;
  // A reader held up past the camera's queue loses frames as it would on a
  // real camera, and the one on the second may be among them; so read on
  // into later seconds rather than count on the first.
  int flashes = 0;
  for (int i = 0; i < 300 && (i < 70 || flashes == 0); ++i) {
    QCOMPARE(run.Next(), cap::NextStatus::Ok);
    long long sum = 0;
    for (std::uint8_t v : pic.bgr) sum += v;
    const bool white = sum / (long long)pic.bgr.size() > 240;
    const bool on_second = raw.timestamp_us % 1'000'000 == 0;
    QVERIFY2(white == on_second, qPrintable(QString("frame at %1 us is %2white")
                                                .arg(raw.timestamp_us)
                                                .arg(white ? "" : "not ")));
    flashes += white;
  }
  QVERIFY2(flashes >= 1, "300 frames at 50 fps and no flash");
}

void PatternTest::deliversLessThanItAnnounces_data() {
  QTest::addColumn<QString>("options");
  QTest::addColumn<QList<int>>("rates");  // delivered, each for a second
  QTest::newRow("half the rate") << "fps=30,deliver=15" << QList<int>{15, 15};
  QTest::newRow("the rate changes") << "fps=30,deliver=50:20:40,hold=1" << QList<int>{50, 20, 40};
}

// The announced rate stays; frames come at the delivered one, on its own
// schedule, with consecutive sequence numbers as a real camera numbers them.
void PatternTest::deliversLessThanItAnnounces() {
  QFETCH(QString, options);
  QFETCH(QList<int>, rates);
  auto cam = ConnectTest(options.toUtf8().constData());
  QVERIFY(cam);
  QCOMPARE(cam->Format().rate.fps(), 30.0);
  cap::RawFrame raw;
  QCOMPARE(cam->Next(raw, 1000ms), cap::NextStatus::Ok);
  const std::int64_t first = raw.timestamp_us;
  std::uint64_t seq = raw.sequence;
  std::int64_t previous = first;
  QList<int> seen;
  while (previous - first < std::int64_t(rates.size()) * 1'000'000 - 100'000) {
    QCOMPARE(cam->Next(raw, 1000ms), cap::NextStatus::Ok);
    QCOMPARE(raw.sequence, ++seq);
    const std::int64_t step = raw.timestamp_us - previous;
    const int second = int((previous - first) / 1'000'000);
    const std::int64_t want = 1'000'000 / rates[second];
    QVERIFY2(std::abs(step - want) <= 1, qPrintable(QString("%1 us after the frame %2 ms in, not %3 us")
                                                        .arg(step)
                                                        .arg((previous - first) / 1000)
                                                        .arg(want)));
    previous = raw.timestamp_us;
  }
}

void PatternTest::deliverSettingsAreChecked() {
  std::string warning;
  cap::PatternOptions o = cap::ParsePatternOptions("fps=30,deliver=30:15:30,hold=2", &warning);
  QVERIFY2(warning.empty(), warning.c_str());
  QCOMPARE(o.deliver, (std::vector<int>{30, 15, 30}));
  QCOMPARE(o.hold_seconds, 2);
  o = cap::ParsePatternOptions("deliver=15:0,hold=0,deliver=,deliver=15:", &warning);
  QVERIFY(o.deliver.empty());
  QCOMPARE(o.hold_seconds, 2);
  QCOMPARE(QString::fromStdString(warning), QString("test pattern option not understood (default kept): deliver=15:0, hold=0, deliver=, deliver=15:"));
  o.deliver = {0};
  QVERIFY(!cap::ConnectPattern(o).ok());
}

QTEST_GUILESS_MAIN(PatternTest)
#include "tst_pattern.moc"
