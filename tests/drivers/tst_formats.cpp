// Every raw format a camera may deliver, decoded for the bitmap and for the
// live picture: the same pixels libyuv's own converter gives for the frame,
// and the colours of the known picture the frame was made from (which
// catches a format read as its neighbour: NV12 as NV21, RGB as BGR).
#include <QtTest>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include "capture/drivers/decode.h"
#include "capture/core/pixel_format.h"
#include "capture/writers/raw_jpeg.h"
#include "capture/core/raw_layout.h"
#include "capture/core/tj_handle.h"

Q_DECLARE_METATYPE(cap::PixelFormat)
Q_DECLARE_METATYPE(cap::Size)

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

// The frame a camera of each format sends for the known picture: RGB and
// grey written here byte by byte, the YUV ones by libyuv's encoders. One
// row per format of the table, kept apart from it so that a row read wrong
// (NV12 as NV21, RGB as BGR) shows.
using Maker = void (*)(const std::uint8_t* argb, int w, int h, std::uint8_t* frame);

void Grey(const std::uint8_t* argb, int w, int h, std::uint8_t* f) {
  for (int i = 0; i < w * h; ++i) {
    const std::uint8_t* p = &argb[std::size_t(i) * 4];  // B, G, R
    f[i] = std::uint8_t(std::lround(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]));
  }
}

void Rgb(const std::uint8_t* argb, int w, int h, std::uint8_t* f) {
  for (int i = 0; i < w * h; ++i) f[i * 3] = argb[i * 4 + 2], f[i * 3 + 1] = argb[i * 4 + 1], f[i * 3 + 2] = argb[i * 4];
}

void Bgr(const std::uint8_t* argb, int w, int h, std::uint8_t* f) {
  for (int i = 0; i < w * h; ++i) f[i * 3] = argb[i * 4], f[i * 3 + 1] = argb[i * 4 + 1], f[i * 3 + 2] = argb[i * 4 + 2];
}

struct FormatRow {
  const char* name;
  cap::PixelFormat pixel;
  int tolerance;  // against the known picture: YUV rounds
  int recorded;   // the subsampling (TJSAMP_...) of the JPEGs a recording makes of it
  Maker make;
  // The picture in the layout libyuv reads the format as, where no row of
  // the table has that layout itself.
  Maker make_as_libyuv = nullptr;
};

using P = cap::PixelFormat;
const FormatRow kRows[] = {
    {"YUYV", P::YUYV, 6, TJSAMP_422, [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       libyuv::ARGBToYUY2(a, w * 4, f, w * 2, w, h);
     }},
    {"UYVY", P::UYVY, 6, TJSAMP_422, [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       libyuv::ARGBToUYVY(a, w * 4, f, w * 2, w, h);
     }},
    {"YVYU", P::YVYU, 6, TJSAMP_422, [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       libyuv::ARGBToYUY2(a, w * 4, f, w * 2, w, h);
       for (int i = 0; i < w * h * 2; i += 4) std::swap(f[i + 1], f[i + 3]);
     }},
    {"NV12", P::NV12, 6, TJSAMP_420, [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       libyuv::ARGBToNV12(a, w * 4, f, w, f + w * h, w, w, h);
     }},
    {"NV21", P::NV21, 6, TJSAMP_420, [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       libyuv::ARGBToNV21(a, w * 4, f, w, f + w * h, w, w, h);
     }},
    {"YU12", P::I420, 6, TJSAMP_420, [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       libyuv::ARGBToI420(a, w * 4, f, w, f + w * h, w / 2, f + w * h + w * h / 4, w / 2, w, h);
     }},
    {"NV16", P::NV16, 6, TJSAMP_422,
     [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       std::vector<std::uint8_t> u(std::size_t(w / 2) * h), v(u.size());
       libyuv::ARGBToI422(a, w * 4, f, w, u.data(), w / 2, v.data(), w / 2, w, h);
       libyuv::MergeUVPlane(u.data(), w / 2, v.data(), w / 2, f + w * h, w, w / 2, h);
     },
     [](const std::uint8_t* a, int w, int h, std::uint8_t* f) {
       libyuv::ARGBToI422(a, w * 4, f, w, f + w * h, w / 2, f + w * h + w / 2 * h, w / 2, w, h);
     }},
    {"GREY (full range)", P::GREY, 1, TJSAMP_GRAY, Grey},
    {"RGB3", P::RGB24, 0, TJSAMP_422, Rgb},
    {"BGR3", P::BGR24, 0, TJSAMP_422, Bgr},
};

const FormatRow* RowFor(cap::PixelFormat pixel) {
  for (const FormatRow& r : kRows)
    if (r.pixel == pixel) return &r;
  return nullptr;
}

std::vector<std::uint8_t> Fixture(cap::PixelFormat pixel, const std::vector<std::uint8_t>& argb) {
  std::vector<std::uint8_t> f(cap::PackedFrameBytes(pixel, kSize));
  RowFor(pixel)->make(argb.data(), kSize.width, kSize.height, f.data());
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

// Blocks of the known picture whose centre, read in `bgr`, lies nearer
// another of its colours than its own: what chroma read the wrong way round
// or RGB taken for BGR does, and what JPEG's losses and studio-range luma
// never do.
int WrongBlocks(const std::vector<std::uint8_t>& bgr, const std::vector<std::uint8_t>& known, bool grey) {
  auto at = [](const std::uint8_t* p, bool as_grey, int ch) {
    return as_grey ? 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2] : double(p[ch]);
  };
  auto block = [&](const std::uint8_t* img, int step, int bx, int by, int ch) {
    double sum = 0;
    for (int y = by * 4 + 1; y < by * 4 + 3; ++y)
      for (int x = bx * 4 + 1; x < bx * 4 + 3; ++x) sum += img[(std::size_t(y) * kSize.width + x) * step + ch];
    return sum / 4;
  };
  int wrong = 0;
  for (int by = 0; by < kSize.height / 4; ++by)
    for (int bx = 0; bx < kSize.width / 4; ++bx) {
      int nearest = -1;
      double best = 1e9;
      for (int k = 0; k < 8; ++k) {
        const std::uint8_t* c = &known[(std::size_t((k / 4) * 4) * kSize.width + (k % 4) * 4) * 4];
        double d = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const double diff = block(bgr.data(), 3, bx, by, ch) - at(c, grey, ch);
          d += diff * diff;
        }
        if (d < best) best = d, nearest = k;
      }
      if (nearest != by * 4 + bx) ++wrong;
    }
  return wrong;
}

}  // namespace

class FormatsTest : public QObject {
  Q_OBJECT

 private slots:
  void everyRawFormatHasARow();
  void decodesEveryRawFormat_data();
  void decodesEveryRawFormat();
  void recordsEveryRawFormat_data() { decodesEveryRawFormat_data(); }
  void recordsEveryRawFormat();
};

// A format the table gains is tested here as soon as it has its row below.
void FormatsTest::everyRawFormatHasARow() {
  for (const cap::PixelFormatInfo& f : cap::PixelFormats())
    if (f.raw()) QVERIFY2(RowFor(f.pixel), f.name);
}

void FormatsTest::decodesEveryRawFormat_data() {
  QTest::addColumn<cap::PixelFormat>("pixel");
  QTest::addColumn<int>("tolerance");
  for (const FormatRow& r : kRows) QTest::newRow(r.name) << r.pixel << r.tolerance;
}

void FormatsTest::decodesEveryRawFormat() {
  QFETCH(cap::PixelFormat, pixel);
  QFETCH(int, tolerance);
  const auto known = KnownArgb();
  cap::RawFrame frame;
  frame.pixel = pixel;
  frame.size = kSize;
  frame.data = Fixture(pixel, known);

  // libyuv's own conversion of the same picture, made in the layout libyuv
  // reads the format as (a format with U and V the other way round has
  // none of its own there).
  const std::uint32_t fourcc = cap::InfoFor(pixel).libyuv;
  std::vector<std::uint8_t> as_libyuv_reads(frame.data.size());
  if (const Maker own = RowFor(pixel)->make_as_libyuv) {
    own(known.data(), kSize.width, kSize.height, as_libyuv_reads.data());
  } else {
    const cap::PixelFormatInfo* libyuv_layout = nullptr;
    for (const cap::PixelFormatInfo& f : cap::PixelFormats())
      if (f.libyuv == fourcc && !f.SwapsForLibyuv() && !f.SplitsForLibyuv()) libyuv_layout = &f;
    QVERIFY(libyuv_layout);
    as_libyuv_reads = Fixture(libyuv_layout->pixel, known);
  }
  std::vector<std::uint8_t> reference(known.size());
  QCOMPARE(libyuv::ConvertToARGB(as_libyuv_reads.data(), as_libyuv_reads.size(), reference.data(),
                                 kSize.width * 4, 0, 0, kSize.width, kSize.height, kSize.width,
                                 kSize.height, libyuv::kRotate0, fourcc),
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

// What a recording makes of every raw format: a JPEG of the format's own
// subsampling, showing the known picture's colours where they were.
void FormatsTest::recordsEveryRawFormat() {
  QFETCH(cap::PixelFormat, pixel);
  const auto known = KnownArgb();
  const std::vector<std::uint8_t> frame = Fixture(pixel, known);
  cap::RawJpegEncoder encoder(95);
  const std::uint8_t* jpeg = nullptr;
  std::size_t jpeg_size = 0;
  auto r = encoder.Encode(pixel, kSize, frame.data(), frame.size(), &jpeg, &jpeg_size);
  QVERIFY2(r, r ? "" : r.error().message.c_str());

  cap::TjHandle tj = cap::MakeTjDecompressor();
  int w = 0, h = 0, samp = -1, colorspace = 0;
  QCOMPARE(tjDecompressHeader3(tj.get(), jpeg, static_cast<unsigned long>(jpeg_size), &w, &h, &samp, &colorspace), 0);
  QCOMPARE(cap::Size({w, h}), kSize);
  QCOMPARE(samp, RowFor(pixel)->recorded);
  std::vector<std::uint8_t> bgr(std::size_t(w) * h * 3);
  QCOMPARE(tjDecompress2(tj.get(), jpeg, static_cast<unsigned long>(jpeg_size), bgr.data(), w, w * 3, h, TJPF_BGR, 0), 0);
  QCOMPARE(WrongBlocks(bgr, known, pixel == cap::PixelFormat::GREY), 0);
}

QTEST_GUILESS_MAIN(FormatsTest)
#include "tst_formats.moc"
