// Raw frames from devices that pad their rows: every plane of every raw
// format comes out packed, and the size a buffer must have is right.
#include <QtTest>

#include "capture/core/raw_layout.h"

namespace {

// One plane as the table states it: packed row bytes, rows, and the pitch
// the device uses for it.
struct PlaneSpec {
  int row, rows, pitch;
};
using Planes = std::vector<PlaneSpec>;

}  // namespace

Q_DECLARE_METATYPE(cap::Size)
Q_DECLARE_METATYPE(cap::PixelFormat)
Q_DECLARE_METATYPE(Planes)

class RawLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void packsPaddedPlanes_data();
  void packsPaddedPlanes();
};

void RawLayoutTest::packsPaddedPlanes_data() {
  QTest::addColumn<cap::PixelFormat>("pixel");
  QTest::addColumn<cap::Size>("size");
  QTest::addColumn<int>("pitch");  // of the first plane, as the device reports it
  QTest::addColumn<Planes>("planes");
  using P = cap::PixelFormat;
  QTest::newRow("YUYV padded") << P::YUYV << cap::Size{6, 4} << 16
                               << Planes{{12, 4, 16}};
  QTest::newRow("UYVY packed") << P::UYVY << cap::Size{6, 4} << 12
                               << Planes{{12, 4, 12}};
  QTest::newRow("GREY padded") << P::GREY << cap::Size{5, 3} << 8
                               << Planes{{5, 3, 8}};
  QTest::newRow("RGB3 padded") << P::RGB24 << cap::Size{5, 3} << 16
                               << Planes{{15, 3, 16}};
  QTest::newRow("BGR3, pitch 0 taken as packed") << P::BGR24 << cap::Size{4, 2} << 0
                                                 << Planes{{12, 2, 12}};
  QTest::newRow("NV12 padded") << P::NV12 << cap::Size{6, 4} << 8
                               << Planes{{6, 4, 8}, {6, 2, 8}};
  QTest::newRow("NV21 odd size") << P::NV21 << cap::Size{5, 3} << 5
                                 << Planes{{5, 3, 5}, {6, 2, 6}};
  QTest::newRow("YU12 padded: chroma at half the pitch")
      << P::I420 << cap::Size{6, 4} << 16 << Planes{{6, 4, 16}, {3, 2, 8}, {3, 2, 8}};
}

void RawLayoutTest::packsPaddedPlanes() {
  QFETCH(cap::PixelFormat, pixel);
  QFETCH(cap::Size, size);
  QFETCH(int, pitch);
  QFETCH(Planes, planes);
  // The device's buffer: each plane's bytes numbered, padding 0xEE.
  std::vector<std::uint8_t> padded, packed;
  std::uint8_t next = 1;
  for (const PlaneSpec& p : planes) {
    for (int y = 0; y < p.rows; ++y) {
      for (int x = 0; x < p.pitch; ++x) {
        const bool pad = x >= p.row;
        padded.push_back(pad ? 0xEE : next);
        if (!pad) packed.push_back(next++);
      }
    }
  }
  QCOMPARE(cap::PackedFrameBytes(pixel, size), packed.size());
  const std::size_t need = cap::PaddedFrameBytes(pixel, size, std::size_t(pitch));
  if (planes.size() == 1)  // a single plane's last row needs no padding
    QCOMPARE(need, padded.size() - std::size_t(planes[0].pitch - planes[0].row));
  else
    QCOMPARE(need, padded.size());
  std::vector<std::uint8_t> out;
  cap::PackFrame(pixel, size, std::size_t(pitch), padded.data(), out);
  QVERIFY(out == packed);
}

QTEST_GUILESS_MAIN(RawLayoutTest)
#include "tst_raw_layout.moc"
