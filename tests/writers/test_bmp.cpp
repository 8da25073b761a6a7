// Bitmap stills: the bytes against the format, the pictures against real
// readers, and the old file against every way a save can fail.
#include <sys/stat.h>

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "bmp.h"
#include "testkit.h"

namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Every pixel different from its neighbours, so a swapped row, a lost
// padding byte or B/R swapped all show.
cap::Image Picture(int w, int h) {
  cap::Image img;
  img.size = {w, h};
  img.bgr.resize(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &img.bgr[(std::size_t(y) * w + x) * 3];
      p[0] = std::uint8_t(10 + 37 * x + 3 * y);   // B
      p[1] = std::uint8_t(200 - 11 * y + x);      // G
      p[2] = std::uint8_t(x * 17 ^ y * 29);       // R
    }
  return img;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

class TestBmp : public QObject {
  Q_OBJECT
 private slots:
  void layout_data();
  void layout();
  void readBack_data();
  void readBack();
  void emptyPictureIsRefused();
  void replacesExistingFileWithPlainPermissions();
  void nonAsciiPathKeptAsGiven();
  void failedReplaceKeepsOldFile_data();
  void failedReplaceKeepsOldFile();
};

namespace {
// The file SaveBmp writes for `img`, as bytes.
std::vector<std::uint8_t> Encoded(const cap::Image& img) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/encoded.bmp";
  auto r = cap::SaveBmp(path, img);
  if (!r) qWarning("%s", r.error().message.c_str());
  return r ? testkit::ReadAll(path) : std::vector<std::uint8_t>{};
}
}  // namespace

void TestBmp::layout_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::newRow("1x1 (3 bytes + 1 padding)") << 1 << 1;
  QTest::newRow("5x3 (15 + 1)") << 5 << 3;
  QTest::newRow("2x2 (6 + 2)") << 2 << 2;
  QTest::newRow("3x4 (9 + 3)") << 3 << 4;
  QTest::newRow("4x2 (no padding)") << 4 << 2;
}

void TestBmp::layout() {
  QFETCH(int, w);
  QFETCH(int, h);
  const cap::Image img = Picture(w, h);
  const auto b = Encoded(img);
  const std::size_t padded = (std::size_t(w) * 3 + 3) / 4 * 4;
  QCOMPARE(b.size(), 54 + padded * h);
  QVERIFY2(b[0] == 'B' && b[1] == 'M', "signature");
  QCOMPARE(Le32(b, 2), std::uint32_t(b.size()));   // bfSize
  QCOMPARE(Le32(b, 10), 54u);                      // bfOffBits
  QCOMPARE(Le32(b, 14), 40u);                      // biSize
  QCOMPARE(std::int32_t(Le32(b, 18)), w);
  QCOMPARE(std::int32_t(Le32(b, 22)), h);          // positive: bottom-up
  QCOMPARE(Le16(b, 26), std::uint16_t(1));
  QCOMPARE(Le16(b, 28), std::uint16_t(24));
  QCOMPARE(Le32(b, 30), 0u);                       // BI_RGB
  QCOMPARE(Le32(b, 34), std::uint32_t(padded * h)); // biSizeImage
  for (int fy = 0; fy < h; ++fy) {
    const int y = h - 1 - fy;  // file row 0 is the bottom picture row
    const std::uint8_t* row = &b[54 + padded * fy];
    QVERIFY2(std::equal(row, row + w * 3, &img.bgr[std::size_t(y) * w * 3]),
             qPrintable(QString("file row %1 is not picture row %2").arg(fy).arg(y)));
    for (std::size_t pad = std::size_t(w) * 3; pad < padded; ++pad)
      QVERIFY2(row[pad] == 0, qPrintable(QString("padding byte %1 of row %2 not zero").arg(pad).arg(fy)));
  }
}

void TestBmp::readBack_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::newRow("1x1") << 1 << 1;
  QTest::newRow("5x3") << 5 << 3;
  QTest::newRow("33x17") << 33 << 17;
  QTest::newRow("640x480") << 640 << 480;
}

void TestBmp::readBack() {
  QFETCH(int, w);
  QFETCH(int, h);
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/still.bmp";
  const cap::Image img = Picture(w, h);
  auto r = cap::SaveBmp(path, img);
  QVERIFY2(r.ok(), qPrintable(QString::fromStdString(r.error().message)));

  QImage q(QString::fromStdString(path), "BMP");
  QVERIFY2(!q.isNull(), "Qt's BMP reader rejected the file");
  QCOMPARE(q.size(), QSize(w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &img.bgr[(std::size_t(y) * w + x) * 3];
      const QRgb got = q.pixel(x, y);
      QVERIFY2(qRed(got) == p[2] && qGreen(got) == p[1] && qBlue(got) == p[0],
               qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
    }

  // ImageMagick calls the 40-byte-header variant BMP3.
  auto id = testkit::Tool("identify", {"-format", "%m %w %h", QString::fromStdString(path)});
  if (id.code == -1) QSKIP("ImageMagick not available");
  QVERIFY2(id.code == 0 && id.err.isEmpty(), id.err.constData());
  QCOMPARE(id.out, QString("BMP3 %1 %2").arg(w).arg(h).toUtf8());
  auto rgb = testkit::Tool("convert", {QString::fromStdString(path), "-depth", "8", "rgb:-"});
  QVERIFY2(rgb.code == 0, rgb.err.constData());
  QCOMPARE(std::size_t(rgb.out.size()), img.bgr.size());
  for (std::size_t i = 0; i < img.bgr.size(); i += 3)
    QVERIFY2(std::uint8_t(rgb.out[i]) == img.bgr[i + 2] && std::uint8_t(rgb.out[i + 1]) == img.bgr[i + 1] &&
                 std::uint8_t(rgb.out[i + 2]) == img.bgr[i],
             qPrintable(QString("ImageMagick pixel %1 differs").arg(i / 3)));
}

void TestBmp::emptyPictureIsRefused() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/none.bmp";
  auto r = cap::SaveBmp(path, cap::Image{});
  QVERIFY(!r.ok());
  QVERIFY2(r.error().message.find(path) != std::string::npos, r.error().message.c_str());
  QCOMPARE(r.error().cause, cap::Cause::NoPicture);
  QVERIFY2(testkit::ListDir(dir.path().toStdString()).empty(), "a file was left behind");
}

void TestBmp::replacesExistingFileWithPlainPermissions() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/still.bmp";
  QVERIFY(WriteFile(path, std::vector<std::uint8_t>(100000, 0xAB)));
  const mode_t old_mask = ::umask(022);
  auto r = cap::SaveBmp(path, Picture(5, 3));
  ::umask(old_mask);
  QVERIFY2(r.ok(), qPrintable(QString::fromStdString(r.error().message)));
  QCOMPARE(testkit::ReadAll(path), Encoded(Picture(5, 3)));
  struct stat st {};
  QCOMPARE(::stat(path.c_str(), &st), 0);
  QCOMPARE(st.st_mode & 0777, mode_t(0644));
  QCOMPARE(testkit::ListDir(dir.path().toStdString()).size(), std::size_t(1));
}

void TestBmp::nonAsciiPathKeptAsGiven() {
  QTemporaryDir dir;
  const std::string sub = dir.path().toStdString() + "/fotos de año";
  QVERIFY(::mkdir(sub.c_str(), 0755) == 0);
  const std::string path = sub + "/imagen ñandú á.bmp";
  auto r = cap::SaveBmp(path, Picture(7, 2));
  QVERIFY2(r.ok(), qPrintable(QString::fromStdString(r.error().message)));
  const auto names = testkit::ListDir(sub);
  QCOMPARE(names.size(), std::size_t(1));
  QCOMPARE(names[0], std::string("imagen \xc3\xb1" "and\xc3\xba \xc3\xa1.bmp"));
  QVERIFY(!QImage(QString::fromUtf8(path.c_str())).isNull());
}

void TestBmp::failedReplaceKeepsOldFile_data() {
  QTest::addColumn<bool>("readOnly");
  QTest::newRow("read-only folder") << true;
  QTest::newRow("disk full") << false;
}

void TestBmp::failedReplaceKeepsOldFile() {
  QFETCH(bool, readOnly);
  testkit::ScratchMount disk(2 << 20);
  if (!disk.ok()) QSKIP("needs root and tmpfs to make a real small disk");
  const std::string path = disk.dir() + "/still.bmp";
  const auto old_bytes = Encoded(Picture(40, 30));
  QVERIFY(WriteFile(path, old_bytes));
  if (readOnly)
    QVERIFY(disk.MakeReadOnly());
  else
    QVERIFY(disk.Fill());

  auto r = cap::SaveBmp(path, Picture(300, 200));  // 180 KB: cannot fit
  QVERIFY2(!r.ok(), "save reported success");
  QVERIFY2(r.error().message.find(path) != std::string::npos, r.error().message.c_str());
  const char* cause = readOnly ? "Read-only" : "No space";
  QVERIFY2(r.error().message.find(cause) != std::string::npos, r.error().message.c_str());
  QCOMPARE(r.error().cause, readOnly ? cap::Cause::PermissionDenied : cap::Cause::DiskFull);
  QVERIFY2(testkit::ReadAll(path) == old_bytes, "the old bitmap was damaged");
  auto names = testkit::ListDir(disk.dir());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected =
      readOnly ? std::vector<std::string>{"still.bmp"} : std::vector<std::string>{"ballast", "still.bmp"};
  QVERIFY2(names == expected, "a temporary file was left behind");
}

QTEST_GUILESS_MAIN(TestBmp)
#include "test_bmp.moc"
