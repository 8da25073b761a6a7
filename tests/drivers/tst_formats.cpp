// Every raw format a camera may deliver, decoded for the bitmap and for the
// live picture: the same pixels libyuv's own converter gives for the frame,
// and the colours of the known picture the frame was made from (which
// catches a format read as its neighbour: NV12 as NV21, RGB as BGR).
#include <QtTest>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include "decode.h"
#include "pixel_format.h"
#include "raw_layout.h"

Q_DECLARE_METATYPE(cap::PixelFormat)

namespace {

constexpr cap::Size kSize{16, 8};

// The known picture: eight 4x4 blocks of plain colours (B, G, R, A in
// memory, libyuv's ARGB), so 4:2:0 chroma loses nothing.
std::vector<std::uint8_t> KnownArgb() {
  const std::uint8_t colours[8][3] = {{0, 0, 255}, {0, 255, 0},   {255, 0, 0},     {255, 255, 255},
                                      {0, 0, 0},   {0, 255, 255}, {255, 255, 0}, {128, 128, 128}};
  std::vector<std::uint8_t> argb(std::size_t(kSize.width) * kSize.height * 4);
  for (int y = 0; y < kSize.height; ++y)
    for (int x = 0; x < kSize.width; ++x) {
      const std::uint8_t* c = colours[(y / 4) * 4 + x / 4];
      std::uint8_t* p = &argb[(std::size_t(y) * kSize.width + x) * 4];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return argb;
}

// The frame a camera of `pixel` sends for the known picture; RGB and grey
// are written here byte by byte, the YUV ones by libyuv's encoders.
std::vector<std::uint8_t> Fixture(cap::PixelFormat pixel, const std::vector<std::uint8_t>& argb) {
  const int w = kSize.width, h = kSize.height;
  std::vector<std::uint8_t> f(cap::PackedFrameBytes(pixel, kSize));
  std::uint8_t* y = f.data();
  std::uint8_t* c = f.data() + std::size_t(w) * h;
  switch (pixel) {
    case cap::PixelFormat::YUYV: libyuv::ARGBToYUY2(argb.data(), w * 4, y, w * 2, w, h); break;
    case cap::PixelFormat::UYVY: libyuv::ARGBToUYVY(argb.data(), w * 4, y, w * 2, w, h); break;
    case cap::PixelFormat::NV12: libyuv::ARGBToNV12(argb.data(), w * 4, y, w, c, w, w, h); break;
    case cap::PixelFormat::NV21: libyuv::ARGBToNV21(argb.data(), w * 4, y, w, c, w, w, h); break;
    case cap::PixelFormat::I420:
      libyuv::ARGBToI420(argb.data(), w * 4, y, w, c, w / 2, c + w * h / 4, w / 2, w, h);
      break;
    case cap::PixelFormat::GREY:
    case cap::PixelFormat::RGB24:
    case cap::PixelFormat::BGR24:
      for (int i = 0; i < w * h; ++i) {
        const std::uint8_t* p = &argb[std::size_t(i) * 4];  // B, G, R
        if (pixel == cap::PixelFormat::GREY)
          f[i] = std::uint8_t(std::lround(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
        else if (pixel == cap::PixelFormat::RGB24)
          f[i * 3] = p[2], f[i * 3 + 1] = p[1], f[i * 3 + 2] = p[0];
        else
          f[i * 3] = p[0], f[i * 3 + 1] = p[1], f[i * 3 + 2] = p[2];
      }
      break;
    case cap::PixelFormat::MJPEG: break;
  }
  return f;
}

// Largest difference of any channel, `a` and `b` read with their own pixel
// sizes (3 or 4 bytes, B first).
int MaxDiff(const std::uint8_t* a, int a_step, const std::uint8_t* b, int b_step, bool grey_b) {
  int worst = 0;
  for (int i = 0; i < kSize.width * kSize.height; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      int want = b[i * b_step + ch];
      if (grey_b) {
        const std::uint8_t* p = b + i * b_step;
        want = int(std::lround(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
      }
      worst = std::max(worst, std::abs(int(a[i * a_step + ch]) - want));
    }
  return worst;
}

}  // namespace

class FormatsTest : public QObject {
  Q_OBJECT

 private slots:
  void decodesEveryRawFormat_data();
  void decodesEveryRawFormat();
};

void FormatsTest::decodesEveryRawFormat_data() {
  QTest::addColumn<cap::PixelFormat>("pixel");
  QTest::addColumn<int>("tolerance");  // against the known picture: YUV rounds
  using P = cap::PixelFormat;
  QTest::newRow("YUYV") << P::YUYV << 6;
  QTest::newRow("UYVY") << P::UYVY << 6;
  QTest::newRow("NV12") << P::NV12 << 6;
  QTest::newRow("NV21") << P::NV21 << 6;
  QTest::newRow("YU12") << P::I420 << 6;
  QTest::newRow("GREY (full range)") << P::GREY << 1;
  QTest::newRow("RGB3") << P::RGB24 << 0;
  QTest::newRow("BGR3") << P::BGR24 << 0;
}

void FormatsTest::decodesEveryRawFormat() {
  QFETCH(cap::PixelFormat, pixel);
  QFETCH(int, tolerance);
  const auto known = KnownArgb();
  cap::RawFrame frame;
  frame.pixel = pixel;
  frame.size = kSize;
  frame.data = Fixture(pixel, known);

  std::vector<std::uint8_t> reference(known.size());
  QCOMPARE(libyuv::ConvertToARGB(frame.data.data(), frame.data.size(), reference.data(),
                                 kSize.width * 4, 0, 0, kSize.width, kSize.height, kSize.width,
                                 kSize.height, libyuv::kRotate0, cap::InfoFor(pixel).libyuv),
           0);

  cap::FrameDecoder decoder;
  cap::Image still;
  auto r = decoder.Decode(frame, still);
  QVERIFY2(r, r ? "" : r.error().message.c_str());
  QVERIFY(still.size == kSize);
  cap::LivePicture live;
  r = decoder.DecodeLive(frame, kSize, live);
  QVERIFY2(r, r ? "" : r.error().message.c_str());
  QVERIFY(live.size == kSize);

  const bool grey = pixel == cap::PixelFormat::GREY;
  const int still_vs_libyuv = MaxDiff(still.bgr.data(), 3, reference.data(), 4, false);
  const int live_vs_libyuv = MaxDiff(live.pixels.data(), 4, reference.data(), 4, false);
  const int still_vs_known = MaxDiff(still.bgr.data(), 3, known.data(), 4, grey);
  const int live_vs_known = MaxDiff(live.pixels.data(), 4, known.data(), 4, grey);
  QVERIFY2(still_vs_libyuv <= 2 && live_vs_libyuv == 0,
           qPrintable(QString("off libyuv by %1 (bitmap), %2 (live)").arg(still_vs_libyuv).arg(live_vs_libyuv)));
  QVERIFY2(still_vs_known <= tolerance && live_vs_known <= tolerance,
           qPrintable(QString("off the known picture by %1 (bitmap), %2 (live)")
                          .arg(still_vs_known).arg(live_vs_known)));
}

QTEST_GUILESS_MAIN(FormatsTest)
#include "tst_formats.moc"
