// Frame decoding: the YUYV conversion against the textbook BT.601 formula,
// JPEG decoding against Qt's own decoder, errors returned as values that
// leave the last picture alone, and NextPicture skipping what will not
// decode.
#include <QtTest>

#include <deque>
#include <random>

#include "capture/drivers/decode.h"
#include "capture/drivers/picture.h"
#include "test_support.h"
#if defined(__x86_64__) || defined(__i386__)
#include "capture/drivers/yuyv_simd.h"
#endif

using namespace std::chrono_literals;

namespace {

// Straight from the BT.601 definition, in floating point.
void ReferencePixel(int y, int u, int v, std::uint8_t bgr[3]) {
  const double c = 1.164383 * (y - 16);
  const double r = c + 1.596027 * (v - 128);
  const double g = c - 0.391762 * (u - 128) - 0.812968 * (v - 128);
  const double b = c + 2.017232 * (u - 128);
  auto to8 = [](double x) { return std::uint8_t(std::clamp(std::lround(x), 0L, 255L)); };
  bgr[0] = to8(b);
  bgr[1] = to8(g);
  bgr[2] = to8(r);
}

std::vector<std::uint8_t> Reference(const std::vector<std::uint8_t>& yuyv, cap::Size size) {
  std::vector<std::uint8_t> out(std::size_t(size.width) * size.height * 3);
  for (std::size_t i = 0, o = 0; i < yuyv.size(); i += 4, o += 6) {
    ReferencePixel(yuyv[i], yuyv[i + 1], yuyv[i + 3], &out[o]);
    ReferencePixel(yuyv[i + 2], yuyv[i + 1], yuyv[i + 3], &out[o + 3]);
  }
  return out;
}

int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

cap::Image Sentinel() {
  cap::Image img;
  img.size = {2, 1};
  img.bgr = {1, 2, 3, 4, 5, 6};
  return img;
}

// A camera that hands out a fixed list of frames, then times out.
class ListCamera final : public cap::Camera {
 public:
  std::deque<cap::RawFrame> frames;
  bool lost_at_end = false;
  std::string Name() const override { return "list"; }
  cap::StreamFormat Format() const override { return {}; }
  cap::CameraCounters Counters() const override { return {}; }
  cap::NextStatus Next(cap::RawFrame& out, std::chrono::milliseconds) override {
    if (frames.empty()) return lost_at_end ? cap::NextStatus::Lost : cap::NextStatus::Timeout;
    out = frames.front();
    frames.pop_front();
    return cap::NextStatus::Ok;
  }
};

cap::RawFrame Jpeg(cap::Size size, std::vector<std::uint8_t> data) {
  cap::RawFrame f;
  f.pixel = cap::PixelFormat::MJPEG;
  f.size = size;
  f.data = std::move(data);
  return f;
}

}  // namespace

class DecodeTest : public QObject {
  Q_OBJECT

 private slots:
  void yuyvPixels_data();
  void yuyvPixels();
  void yuyvWholeImages_data();
  void yuyvWholeImages();
  void vectorPathsMatchScalar();
  void jpegMatchesQt_data();
  void jpegMatchesQt();
  void errorsAreValues_data();
  void errorsAreValues();
  void nextPictureSkipsUndecodable();
  void livePictureAtViewSize_data();
  void livePictureAtViewSize();
  void jpegWarningsOnWholeFrames();
};

void DecodeTest::yuyvPixels_data() {
  QTest::addColumn<QList<int>>("pair");  // Y0 U Y1 V
  QTest::addColumn<QList<int>>("exact");  // expected BGR BGR, or empty = the reference +-1
  QTest::newRow("counter black/white") << QList<int>{16, 128, 235, 128}
                                       << QList<int>{0, 0, 0, 255, 255, 255};
  QTest::newRow("below black, above white clamp") << QList<int>{0, 128, 255, 128}
                                                  << QList<int>{0, 0, 0, 255, 255, 255};
  QTest::newRow("chroma extremes clamp") << QList<int>{235, 255, 16, 0} << QList<int>{};
  QTest::newRow("red") << QList<int>{81, 90, 81, 240} << QList<int>{};
  QTest::newRow("blue") << QList<int>{41, 240, 41, 110} << QList<int>{};
  QTest::newRow("mid grey and skin") << QList<int>{126, 128, 150, 140} << QList<int>{};
}

void DecodeTest::yuyvPixels() {
  QFETCH(QList<int>, pair);
  QFETCH(QList<int>, exact);
  const std::vector<std::uint8_t> in(pair.begin(), pair.end());
  std::vector<std::uint8_t> out(6, 0xAA);
  cap::YuyvToBgr(in.data(), {2, 1}, out.data());
  if (!exact.isEmpty()) {
    QCOMPARE(QList<int>(out.begin(), out.end()), exact);
    return;
  }
  const auto ref = Reference(in, {2, 1});
  QVERIFY2(MaxDifference(out, ref) <= 1,
           qPrintable(QString("got %1,%2,%3 want %4,%5,%6").arg(out[0]).arg(out[1]).arg(out[2])
                          .arg(ref[0]).arg(ref[1]).arg(ref[2])));
}

// Odd numbers of pairs and tiny widths reach every tail of a vector loop.
void DecodeTest::yuyvWholeImages_data() {
  QTest::addColumn<cap::Size>("size");
  QTest::newRow("2x1") << cap::Size{2, 1};
  QTest::newRow("6x3") << cap::Size{6, 3};
  QTest::newRow("30x2") << cap::Size{30, 2};
  QTest::newRow("34x5") << cap::Size{34, 5};
  QTest::newRow("638x3") << cap::Size{638, 3};
  QTest::newRow("640x480") << cap::Size{640, 480};
}

void DecodeTest::yuyvWholeImages() {
  QFETCH(cap::Size, size);
  std::mt19937 rng(size.width * 1000 + size.height);
  std::vector<std::uint8_t> in(std::size_t(size.width) * size.height * 2);
  for (auto& b : in) b = std::uint8_t(rng());
  // A guard byte past the end catches a loop that writes beyond the image.
  std::vector<std::uint8_t> out(std::size_t(size.width) * size.height * 3 + 1, 0x5C);
  cap::YuyvToBgr(in.data(), size, out.data());
  QCOMPARE(out.back(), std::uint8_t(0x5C));
  out.pop_back();
  QVERIFY2(MaxDifference(out, Reference(in, size)) <= 1, "differs from BT.601 by more than 1");
}

// Every path this machine can run must give the scalar loop's bytes exactly,
// over all Y values and a spread of chroma.
void DecodeTest::vectorPathsMatchScalar() {
#if defined(__x86_64__) || defined(__i386__)
  std::vector<std::uint8_t> in;
  for (int y = 0; y < 256; ++y)
    for (int c = 0; c < 256; c += 5) in.insert(in.end(), {std::uint8_t(y), std::uint8_t(c), std::uint8_t(255 - y), std::uint8_t(255 - c)});
  std::mt19937 rng(7);
  for (int i = 0; i < 4000; ++i) in.push_back(std::uint8_t(rng()));
  const std::size_t pairs = in.size() / 4;
  // Pairs handed over one by one are too short for any vector path.
  std::vector<std::uint8_t> scalar(pairs * 6);
  for (std::size_t i = 0; i < pairs; ++i) cap::YuyvToBgr(&in[4 * i], {2, 1}, &scalar[6 * i]);

  struct Path {
    const char* name;
    const char* cpu;
    std::size_t (*run)(const std::uint8_t*, std::uint8_t*, std::size_t);
  };
  __builtin_cpu_init();
  int ran = 0;
  for (const Path& p : {Path{"SSSE3", "ssse3", cap::simd::YuyvPairsSsse3},
                        Path{"AVX2", "avx2", cap::simd::YuyvPairsAvx2}}) {
    const bool supported = std::string(p.cpu) == "avx2" ? __builtin_cpu_supports("avx2")
                                                        : __builtin_cpu_supports("ssse3");
    if (!supported) continue;
    std::vector<std::uint8_t> out(pairs * 6, 0);
    const std::size_t done = p.run(in.data(), out.data(), pairs);
    QVERIFY2(done > pairs - 16 && done <= pairs, p.name);
    out.resize(done * 6);
    QVERIFY2(std::equal(out.begin(), out.end(), scalar.begin()),
             qPrintable(QString("%1 differs from the scalar loop").arg(p.name)));
    ++ran;
  }
  if (ran == 0) QSKIP("this CPU runs the scalar loop only");
#else
  QSKIP("no vector paths on this architecture");
#endif
}

void DecodeTest::jpegMatchesQt_data() {
  QTest::addColumn<cap::Size>("size");
  QTest::addColumn<cap::Size>("labelled");  // what the frame says of itself
  QTest::newRow("320x240") << cap::Size{320, 240} << cap::Size{320, 240};
  QTest::newRow("odd 97x33") << cap::Size{97, 33} << cap::Size{97, 33};
  // A camera that agreed to one size and sends another: the JPEG is believed.
  QTest::newRow("320x240 in a frame that says 640x480") << cap::Size{320, 240} << cap::Size{640, 480};
}

void DecodeTest::jpegMatchesQt() {
  QFETCH(cap::Size, size);
  QFETCH(cap::Size, labelled);
  const auto bytes = testsupport::QtJpeg(size);
  cap::FrameDecoder dec;
  cap::Image big;
  // A decoder that just decoded a larger picture must still size this one right.
  QVERIFY(dec.Decode(Jpeg({640, 480}, testsupport::QtJpeg({640, 480})), big));
  cap::Image img;
  auto r = dec.Decode(Jpeg(labelled, bytes), img);
  QVERIFY2(r.ok(), r.ok() ? "" : r.error().message.c_str());
  QVERIFY(img.size == size);
  cap::LivePicture live;
  QVERIFY(dec.DecodeLive(Jpeg(labelled, bytes), {}, live).ok());
  QVERIFY(live.size == size);
  QCOMPARE(img.bgr.size(), std::size_t(size.width) * size.height * 3);

  const QImage mine = testsupport::ToQImage(img);
  const QImage qt = QImage::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                qsizetype(bytes.size())), "JPEG")
                        .convertToFormat(QImage::Format_RGB888);
  QCOMPARE(qt.size(), mine.size());
  int worst = 0;
  for (int y = 0; y < qt.height(); ++y)
    for (int x = 0; x < qt.width() * 3; ++x)
      worst = std::max(worst, std::abs(qt.constScanLine(y)[x] - mine.constScanLine(y)[x]));
  QVERIFY2(worst <= 6, qPrintable(QString("differs from Qt's decoder by %1").arg(worst)));
  QCOMPARE(dec.Corrupt(), std::uint64_t(0));
}

void DecodeTest::errorsAreValues_data() {
  QTest::addColumn<cap::RawFrame>("frame");
  QTest::addColumn<QString>("says");
  const cap::Size vga{640, 480};
  const auto jpeg = testsupport::QtJpeg(vga);
  cap::RawFrame yuyv;
  yuyv.size = vga;
  yuyv.data = testsupport::YuyvFill(vga, 100, 128, 128);

  cap::RawFrame r = yuyv;
  r.data.pop_back();
  QTest::newRow("YUYV one byte short") << r << "bytes";
  r = yuyv;
  r.size = {639, 480};
  QTest::newRow("YUYV odd width") << r << "odd";
  r = yuyv;
  r.size = {0, 480};
  QTest::newRow("zero width") << r << "range";
  r = yuyv;
  r.size = {-2, 480};
  QTest::newRow("negative width") << r << "range";
  r.size = {100000, 100000};
  QTest::newRow("absurd size") << r << "range";
  QTest::newRow("JPEG empty") << Jpeg(vga, {}) << "empty";
  QTest::newRow("JPEG garbage") << Jpeg(vga, std::vector<std::uint8_t>(4000, 0x33)) << "JPEG";
  QTest::newRow("JPEG cut in half")
      << Jpeg(vga, std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2))
      << "JPEG";
}

void DecodeTest::errorsAreValues() {
  QFETCH(cap::RawFrame, frame);
  QFETCH(QString, says);
  cap::FrameDecoder dec;
  cap::Image out = Sentinel();
  const auto r = dec.Decode(frame, out);
  QVERIFY(!r.ok());
  const QString msg = QString::fromStdString(r.error().message);
  QVERIFY2(msg.contains(says), qPrintable(msg));
  QVERIFY2(out.size == Sentinel().size && out.bgr == Sentinel().bgr,
           "a failed decode must leave the picture alone");
  QCOMPARE(dec.Corrupt(), std::uint64_t(1));
}

void DecodeTest::nextPictureSkipsUndecodable() {
  const cap::Size size{64, 48};
  const auto good = testsupport::QtJpeg(size);
  ListCamera cam;
  cam.frames = {Jpeg(size, {0xFF, 0xD8, 0xFF, 0xD9}), Jpeg(size, {1, 2, 3}), Jpeg(size, good)};
  cam.frames.back().sequence = 42;
  cap::FrameDecoder dec;
  cap::RawFrame raw;
  cap::LivePicture pic;
  QCOMPARE(cap::NextPicture(cam, dec, raw, {}, pic, 1000ms), cap::NextStatus::Ok);
  QCOMPARE(raw.sequence, std::uint64_t(42));
  QVERIFY(raw.data == good);
  QVERIFY(pic.size == size);
  QCOMPARE(dec.Corrupt(), std::uint64_t(2));

  // Nothing decodable before the camera runs dry: the picture stays.
  cam.frames = {Jpeg(size, {9, 9, 9})};
  const auto before = pic.pixels;
  QCOMPARE(cap::NextPicture(cam, dec, raw, {}, pic, 50ms), cap::NextStatus::Timeout);
  QVERIFY(pic.pixels == before);
  QCOMPARE(dec.Corrupt(), std::uint64_t(3));

  cam.lost_at_end = true;
  QCOMPARE(cap::NextPicture(cam, dec, raw, {}, pic, 50ms), cap::NextStatus::Lost);
}

// The live picture: JPEG scaled while decoding to the smallest of 1, 1/2,
// 1/4, 1/8 that still covers the frame as the view shows it (whole, its
// shape kept), raw frames converted at full size; either way 32-bit pixels
// that look like the frame.
void DecodeTest::livePictureAtViewSize_data() {
  QTest::addColumn<QString>("format");
  QTest::addColumn<cap::Size>("frame");
  QTest::addColumn<cap::Size>("view");
  QTest::addColumn<cap::Size>("expected");
  const cap::Size panel{353, 289};
  // 16:9 in the panel shows 353x198: 1/4 of 1080p (480x270) covers it.
  QTest::newRow("1080p to the panel: 1/4") << "mjpeg" << cap::Size{1920, 1080} << panel << cap::Size{480, 270};
  QTest::newRow("4K to the panel: 1/8") << "mjpeg" << cap::Size{3840, 2160} << panel << cap::Size{480, 270};
  QTest::newRow("4K to a large view: 1/4") << "mjpeg" << cap::Size{3840, 2160} << cap::Size{800, 600} << cap::Size{960, 540};
  QTest::newRow("1080p in a 600x400 view: 1/2") << "mjpeg" << cap::Size{1920, 1080} << cap::Size{600, 400} << cap::Size{960, 540};
  QTest::newRow("1080p in a tall view: 1/4") << "mjpeg" << cap::Size{1920, 1080} << cap::Size{300, 400} << cap::Size{480, 270};
  QTest::newRow("720p: 1/2") << "mjpeg" << cap::Size{1280, 720} << panel << cap::Size{640, 360};
  QTest::newRow("VGA: half would be too small") << "mjpeg" << cap::Size{640, 480} << panel << cap::Size{640, 480};
  QTest::newRow("VGA in a small view: 1/2") << "mjpeg" << cap::Size{640, 480} << cap::Size{320, 200} << cap::Size{320, 240};
  QTest::newRow("odd size, 1/2 rounds up") << "mjpeg" << cap::Size{721, 579} << panel << cap::Size{361, 290};
  QTest::newRow("no view: full size") << "mjpeg" << cap::Size{97, 33} << cap::Size{} << cap::Size{97, 33};
  QTest::newRow("YUYV at full size") << "yuyv" << cap::Size{1280, 720} << panel << cap::Size{1280, 720};
}

void DecodeTest::livePictureAtViewSize() {
  QFETCH(QString, format);
  QFETCH(cap::Size, frame);
  QFETCH(cap::Size, view);
  QFETCH(cap::Size, expected);
  cap::RawFrame raw;
  QImage want;
  if (format == "mjpeg") {
    raw = Jpeg(frame, testsupport::QtJpeg(frame, 95));
    want = testsupport::Gradient(frame);
  } else {
    raw.pixel = cap::PixelFormat::YUYV;
    raw.size = frame;
    raw.data = testsupport::YuyvFill(frame, 81, 90, 240);  // red
    std::uint8_t bgr[6];
    cap::YuyvToBgr(raw.data.data(), {2, 1}, bgr);
    want = QImage(frame.width, frame.height, QImage::Format_RGB888);
    want.fill(QColor(bgr[2], bgr[1], bgr[0]));
  }
  cap::FrameDecoder dec;
  cap::LivePicture live;
  QVERIFY(dec.DecodeLive(raw, view, live));
  QVERIFY2(live.size == expected, qPrintable(QString("%1x%2").arg(live.size.width).arg(live.size.height)));
  QCOMPARE(live.pixels.size(), std::size_t(expected.width) * expected.height * 4);
  const QImage got(live.pixels.data(), live.size.width, live.size.height, int(live.stride()),
                   QImage::Format_RGB32);
  const QImage ref = want.scaled(expected.width, expected.height, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  int worst = 0;
  for (int y = 0; y < expected.height; ++y) {
    const QRgb* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
    const QRgb* b = reinterpret_cast<const QRgb*>(ref.constScanLine(y));
    for (int x = 0; x < expected.width; ++x) {
      QVERIFY(qAlpha(a[x]) == 255);
      const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x]))});
      sum += d;
      worst = std::max(worst, d);
    }
  }
  const double mean = sum / (double(expected.width) * expected.height);
  QVERIFY2(mean < 3.0, qPrintable(QString("mean difference %1, worst %2").arg(mean).arg(worst)));
}

QTEST_GUILESS_MAIN(DecodeTest)
#include "tst_decode.moc"

// Some webcams put stray bytes before a marker in every frame; the picture
// is whole and must be shown. A frame cut short is still refused, even when
// it has been closed with an end marker.
void DecodeTest::jpegWarningsOnWholeFrames() {
  const cap::Size vga{640, 480};
  const auto clean = testsupport::QtJpeg(vga);
  QVERIFY(clean.size() > 4 && clean[clean.size() - 2] == 0xFF && clean.back() == 0xD9);
  cap::FrameDecoder dec;
  cap::Image expected, got;
  QVERIFY(dec.Decode(Jpeg(vga, clean), expected));

  auto stray = clean;
  stray.insert(stray.end() - 2, {0x00, 0x00, 0x00});
  const auto r = dec.Decode(Jpeg(vga, stray), got);
  QVERIFY2(r.ok(), r.ok() ? "" : r.error().message.c_str());
  QVERIFY(got.bgr == expected.bgr);
  QCOMPARE(dec.Corrupt(), std::uint64_t(0));

  std::vector<std::uint8_t> cut(clean.begin(), clean.begin() + clean.size() / 2);
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  QVERIFY(!dec.Decode(Jpeg(vga, cut), got).ok());
  QCOMPARE(dec.Corrupt(), std::uint64_t(1));
}
