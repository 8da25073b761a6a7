// Bitmap stills: the bytes against the format, the pictures against real
// readers, and the old file against every way a save can fail.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include "capture/writers/bmp.h"
#include "testkit.h"

namespace {

// Each byte is promoted to int before the shift, so the top one is cast to unsigned first: 0x80
// shifted by 24 would not fit a signed int. Bytes 36 00 00 00 give 54. There is no bounds check,
// so the caller must know that four bytes exist at `at`.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Every pixel different from its neighbours, so a swapped row, a lost
// padding byte or B/R swapped all show.
cap::Image Picture(int w, int h) {
  cap::Image img;
  img.size = {w, h};
  // Rows are packed without padding, top row first, three bytes per pixel. The width is widened
  // before multiplying so the product is not computed in int.
  img.bgr.resize(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &img.bgr[(std::size_t(y) * w + x) * 3];
      // Values wrap at 256. Pixel (0,0) is B 10, G 200, R 0; (1,0) is 47, 201, 17; (0,1) is 13,
      // 189, 29.
      p[0] = std::uint8_t(10 + 37 * x + 3 * y);   // B
      p[1] = std::uint8_t(200 - 11 * y + x);      // G
      p[2] = std::uint8_t(x * 17 ^ y * 29);       // R
    }
  return img;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // A short write is remembered rather than returned at once, so the file is still closed. The
  // close has its own check because buffered bytes may fail to reach the disk only then.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The user a save runs as where permissions matter: root may write any
// file, so as root the save runs in a child that has become this one.
constexpr uid_t kOrdinaryUid = 65534;
constexpr gid_t kOrdinaryGid = 65534;

// The result of a save reduced to a flag and a text, which is all that can come back from a child
// process through a pipe. The message stays empty on success.
struct Outcome {
  bool ok = false;
  std::string message;
};

// Saves as a user who is not root: in a child that drops root first, or
// here when this process is not root already.
Outcome SaveAsOrdinaryUser(const std::string& path, const cap::Image& img) {
  auto save = [&] {
    auto r = cap::SaveBmp(path, img);
    return Outcome{r.ok(), r.ok() ? std::string() : r.error().message};
  };
  if (::geteuid() != 0) return save();
  int out[2];
  if (::pipe(out) != 0) return {false, "pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // This text starts with neither 0 nor 1, so if any step of dropping root fails the parent
    // reports a failure instead of taking the result of a save run as root.
    std::string report = "dropping root failed";
    // The order matters: groups and gid go first, because once setuid has given up root the
    // process may no longer change them.
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOrdinaryGid) == 0 && ::setuid(kOrdinaryUid) == 0 &&
        ::geteuid() == kOrdinaryUid) {
      const Outcome o = save();
      // One digit for the outcome, then the error text. The parent splits it the same way.
      report = (o.ok ? "1" : "0") + o.message;
    }
    (void)!::write(out[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(out[1]);
  // The parent has closed its own write end by now, or the loop below would never see end of file.
  // It reads before waiting, so a child with a long message cannot block on a full pipe while the
  // parent waits for it to exit.
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  // An empty report, as from a child that died before writing, counts as a failed save too.
  if (report.empty() || (report[0] != '0' && report[0] != '1')) return {false, "child: " + report};
  return {report[0] == '1', report.substr(1)};
}

// Hands a file or folder to the ordinary user, when there is one to hand to.
bool GiveAway(const std::string& path) {
  // lchown changes a link itself and not the file it points to, so a link and its target have to
  // be handed over separately. Without root nothing is done and the call counts as a success.
  return ::geteuid() != 0 || ::lchown(path.c_str(), kOrdinaryUid, kOrdinaryGid) == 0;
}

// lstat does not follow the link, where stat would describe its target. A missing path gives
// false.
bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Qt Test runs the private slots as tests and calls the matching _data slot first, running the
// test once per row. Each test works in its own temporary folder, so none depends on files from
// another.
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
  void replacesWhatTheNameStandsFor_data();
  void replacesWhatTheNameStandsFor();
  void failedReplaceKeepsOldFile_data();
  void failedReplaceKeepsOldFile();
};

namespace {
// The file SaveBmp writes for `img`, as bytes.
std::vector<std::uint8_t> Encoded(const cap::Image& img) {
  // The bytes are read back before the folder is removed on return. A failed save yields an empty
  // vector, which no comparison with a real bitmap can match.
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/encoded.bmp";
  auto r = cap::SaveBmp(path, img);
  if (!r) qWarning("%s", r.error().message.c_str());
  return r ? testkit::ReadAll(path) : std::vector<std::uint8_t>{};
}
}  // namespace

// The widths cover all four possible paddings, 0 to 3 bytes, since a row of a BMP file is filled
// up to a multiple of 4.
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
  // Rounds up to a multiple of 4: width 5 gives 15 bytes, (15 + 3) / 4 * 4 = 16; width 4 gives 12
  // and stays 12.
  const std::size_t padded = (std::size_t(w) * 3 + 3) / 4 * 4;
  // The 54 bytes are the 14-byte file header and the 40-byte info header, so 5x3 makes 54 + 16 * 3
  // = 102. This check comes first because a failed QCOMPARE leaves the test, which keeps the reads
  // below inside the buffer.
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
    // File rows are `padded` bytes apart but picture rows w * 3, so just the pixel bytes are
    // compared here. Both hold B, G, R in that order, so no swapping is needed.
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
  // 33 pixels make 99 bytes and need one of padding; 640 make 1920 and need none.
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
      // The picture stores B, G, R, so red is p[2] and blue is p[0].
      QVERIFY2(qRed(got) == p[2] && qGreen(got) == p[1] && qBlue(got) == p[0],
               qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
    }

  // ImageMagick calls the 40-byte-header variant BMP3.
  auto id = testkit::Tool("identify", {"-format", "%m %w %h", QString::fromStdString(path)});
  // The Qt comparison has already passed at this point, so a skip drops just the second reader.
  if (id.code == -1) QSKIP("ImageMagick not available");
  // Anything on the error stream fails the test even with exit code 0, so a mere warning about the
  // file is caught.
  QVERIFY2(id.code == 0 && id.err.isEmpty(), id.err.constData());
  QCOMPARE(id.out, QString("BMP3 %1 %2").arg(w).arg(h).toUtf8());
  // The rgb: format is raw pixels without header or padding, top row first, so the output must be
  // exactly as long as img.bgr. For 640x480 that is 921600 bytes.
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
  // The message must name the file for the user, while the cause lets code tell this failure from
  // others.
  QVERIFY2(r.error().message.find(path) != std::string::npos, r.error().message.c_str());
  QCOMPARE(r.error().cause, cap::Cause::NoPicture);
  QVERIFY2(testkit::ListDir(dir.path().toStdString()).empty(), "a file was left behind");
}

void TestBmp::replacesExistingFileWithPlainPermissions() {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/still.bmp";
  // The old file is far longer than the new one, 100000 bytes against 102, so a save that wrote
  // over it without cutting it would leave a tail and fail the comparison below.
  QVERIFY(WriteFile(path, std::vector<std::uint8_t>(100000, 0xAB)));
  // The umask belongs to the whole process. It is put back right after the save, before any check
  // can leave the test early.
  const mode_t old_mask = ::umask(022);
  auto r = cap::SaveBmp(path, Picture(5, 3));
  ::umask(old_mask);
  QVERIFY2(r.ok(), qPrintable(QString::fromStdString(r.error().message)));
  QCOMPARE(testkit::ReadAll(path), Encoded(Picture(5, 3)));
  struct stat st {};
  QCOMPARE(::stat(path.c_str(), &st), 0);
  QCOMPARE(st.st_mode & 0777, mode_t(0644));
  // A single entry means that no temporary file stayed beside the picture.
  QCOMPARE(testkit::ListDir(dir.path().toStdString()).size(), std::size_t(1));
  // The old file is let go of after the save, not kept open for ever.
  const auto heldOpen = [&] {
    // Linux shows a descriptor whose file has lost its name as a link to the old path with this
    // suffix. readlink adds no terminating zero, so the length it returns is used to build the
    // string.
    const std::string replaced = path + " (deleted)";
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      char target[4096];
      const ssize_t n = ::readlink(("/proc/self/fd/" + fd.toStdString()).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, std::size_t(n)) == replaced) return true;
    }
    return false;
  };
  // This polls for a while instead of checking once, so the old file may be closed shortly after
  // SaveBmp has returned.
  QTRY_VERIFY(!heldOpen());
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
  // The literal is split after \xb1 because a hex escape takes in every hex digit that follows,
  // and the "a" of "and" is one. The listing must hold these very UTF-8 bytes.
  QCOMPARE(names[0], std::string("imagen \xc3\xb1" "and\xc3\xba \xc3\xa1.bmp"));
  QVERIFY(!QImage(QString::fromUtf8(path.c_str())).isNull());
}

// What the user named may be a link: the file at its end is what gets
// replaced, in its own folder, and it stays the file it was (mode, owner).
void TestBmp::replacesWhatTheNameStandsFor_data() {
  QTest::addColumn<QString>("link");    // what "still.bmp" is: empty = the file itself
  QTest::addColumn<QString>("target");  // the file that must hold the new picture
  QTest::addColumn<int>("mode");        // of the old target; -1 = there is none
  QTest::addColumn<bool>("otherOwner"); // old target belongs to another user
  QTest::newRow("file of mode 0640") << "" << "still.bmp" << 0640 << false;
  QTest::newRow("another user's file, saved by root") << "" << "still.bmp" << 0604 << true;
  QTest::newRow("relative link to another folder") << "../otra/real.bmp" << "otra/real.bmp" << 0640 << false;
  // "@" stands for the temporary root, whose path is not known until the test runs.
  QTest::newRow("absolute link") << "@/otra/real.bmp" << "otra/real.bmp" << 0600 << false;
  QTest::newRow("link to a link") << "enlace.bmp" << "otra/real.bmp" << 0644 << false;
  // With no old file there is no mode or owner to keep; the save must create the file where the
  // link points and leave the link in place.
  QTest::newRow("dangling link") << "../otra/nueva.bmp" << "otra/nueva.bmp" << -1 << false;
}

void TestBmp::replacesWhatTheNameStandsFor() {
  QFETCH(QString, link);
  QFETCH(QString, target);
  QFETCH(int, mode);
  QFETCH(bool, otherOwner);
  if (otherOwner && ::geteuid() != 0) QSKIP("only root may save over another user's file");
  QTemporaryDir tmp;
  const std::string root = tmp.path().toStdString();
  const std::string here = root + "/aqui", there = root + "/otra";
  QVERIFY(::mkdir(here.c_str(), 0755) == 0 && ::mkdir(there.c_str(), 0755) == 0);
  const std::string named = here + "/still.bmp";
  // A target under "otra/" is counted from the root, any other from "aqui", the folder of the name
  // being saved to.
  const std::string file = (target.startsWith("otra/") ? root + "/" : here + "/") + target.toStdString();
  if (mode >= 0) {
    QVERIFY(WriteFile(file, std::vector<std::uint8_t>(5000, 0xAB)));
    // The mode is set after creation because the umask would take bits off a mode given while
    // creating, but does not affect chmod.
    QVERIFY(::chmod(file.c_str(), mode_t(mode)) == 0);
    if (otherOwner) QVERIFY(::chown(file.c_str(), kOrdinaryUid, kOrdinaryGid) == 0);
  }
  struct stat before {};
  if (mode >= 0) QCOMPARE(::stat(file.c_str(), &before), 0);
  if (link == "enlace.bmp") {
    // Two steps: still.bmp leads to enlace.bmp, which leads to ../otra/real.bmp. A relative target
    // is resolved from the folder that holds the link.
    QVERIFY(::symlink("../otra/real.bmp", (here + "/enlace.bmp").c_str()) == 0);
    QVERIFY(::symlink("enlace.bmp", named.c_str()) == 0);
  } else if (!link.isEmpty()) {
    const std::string to = link.startsWith('@') ? root + link.mid(1).toStdString() : link.toStdString();
    QVERIFY(::symlink(to.c_str(), named.c_str()) == 0);
  }

  const mode_t old_mask = ::umask(022);
  auto r = cap::SaveBmp(named, Picture(5, 3));
  ::umask(old_mask);
  QVERIFY2(r.ok(), r.error().message.c_str());
  QCOMPARE(testkit::ReadAll(file), Encoded(Picture(5, 3)));
  QCOMPARE(IsLink(named), !link.isEmpty());
  struct stat after {};
  // lstat, so that a link put in place of the real file would show up as one.
  QCOMPARE(::lstat(file.c_str(), &after), 0);
  QVERIFY2(S_ISREG(after.st_mode), "the file at the end of the link is not a plain file");
  // A replaced file keeps its old mode exactly; a new one gets 0666 less the umask 022, which is
  // 0644.
  QCOMPARE(after.st_mode & 07777, mode >= 0 ? mode_t(mode) : mode_t(0644));
  if (mode >= 0) {
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
  }
  // Nothing left over in either folder.
  auto names = testkit::ListDir(here);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"still.bmp"};
  // Put in front to match the sorted listing.
  if (link == "enlace.bmp") expected.insert(expected.begin(), "enlace.bmp");
  QCOMPARE(names, expected);
  QCOMPARE(testkit::ListDir(there).size(), std::size_t(target.startsWith("otra/") ? 1 : 0));
}

void TestBmp::failedReplaceKeepsOldFile_data() {
  QTest::addColumn<QString>("fault");
  // A piece of the system's error text that the message must contain.
  QTest::addColumn<QString>("cause");
  QTest::newRow("read-only folder") << "read-only" << "Read-only";
  QTest::newRow("disk full") << "full" << "No space";
  // A rename needs only the folder's permission; the file's own must hold.
  QTest::newRow("write-protected file, ordinary user") << "0444" << "Permission denied";
  QTest::newRow("write-protected file behind a link") << "0444 link" << "Permission denied";
}

void TestBmp::failedReplaceKeepsOldFile() {
  QFETCH(QString, fault);
  QFETCH(QString, cause);
  const bool protectedFile = fault.startsWith("0444");
  // Engaged just for the faults that need a disk of their own, and declared out here so that it
  // lives until the last check.
  std::optional<testkit::ScratchMount> disk;
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString();
  if (!protectedFile) {
    disk.emplace(2 << 20);
    if (!disk->ok()) QSKIP("needs root and tmpfs to make a real small disk");
    dir = disk->dir();
  }
  const std::string path = dir + "/still.bmp";
  // Behind the link the old picture is real.bmp; still.bmp is the link.
  const std::string file = fault == "0444 link" ? dir + "/real.bmp" : path;
  // Made in a separate folder before the fault is set up, so the fault cannot touch it. 40x30
  // gives 54 + 120 * 30 = 3654 bytes.
  const auto old_bytes = Encoded(Picture(40, 30));
  QVERIFY(WriteFile(file, old_bytes));
  if (fault == "0444 link") QVERIFY(::symlink("real.bmp", path.c_str()) == 0);

  Outcome r;
  if (protectedFile) {
    // The user owns the file and may write in its folder, but not the file.
    QVERIFY(::chmod(file.c_str(), 0444) == 0);
    // Handed over last, once everything exists. The folder must change owner too, so that the
    // failure comes from the file's mode and not from a folder the user cannot write in.
    QVERIFY(GiveAway(dir) && GiveAway(file) && GiveAway(path));
    r = SaveAsOrdinaryUser(path, Picture(300, 200));
  } else {
    if (fault == "read-only")
      QVERIFY(disk->MakeReadOnly());
    else
      QVERIFY(disk->Fill());
    auto saved = cap::SaveBmp(path, Picture(300, 200));  // 180 KB: cannot fit
    r = {saved.ok(), saved.ok() ? std::string() : saved.error().message};
    // Checked here because Outcome carries no cause. A read-only disk counts as PermissionDenied
    // although its text says "Read-only".
    if (!saved.ok())
      QCOMPARE(saved.error().cause,
               fault == "read-only" ? cap::Cause::PermissionDenied : cap::Cause::DiskFull);
  }
  QVERIFY2(!r.ok, "save reported success");
  // The message must give the path the caller passed, even where the protected file is real.bmp
  // behind the link.
  QVERIFY2(r.message.find(path) != std::string::npos, r.message.c_str());
  QVERIFY2(r.message.find(cause.toStdString()) != std::string::npos, r.message.c_str());
  QVERIFY2(testkit::ReadAll(file) == old_bytes, "the old bitmap was damaged");
  struct stat st {};
  QCOMPARE(::lstat(file.c_str(), &st), 0);
  if (protectedFile) QCOMPARE(st.st_mode & 07777, mode_t(0444));
  if (fault == "0444 link") QVERIFY2(IsLink(path), "the link was replaced");
  auto names = testkit::ListDir(dir);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"still.bmp"};
  // The filled disk holds one extra file, "ballast", which is expected and not a leftover of the
  // save.
  if (fault == "full") expected = {"ballast", "still.bmp"};
  if (fault == "0444 link") expected = {"real.bmp", "still.bmp"};
  QVERIFY2(names == expected, "a temporary file was left behind");
}

// The guiless main starts no window system, so the tests run without a display; QImage does not
// need one.
QTEST_GUILESS_MAIN(TestBmp)
#include "tst_bmp.moc"
