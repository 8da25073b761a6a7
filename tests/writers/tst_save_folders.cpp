// Where a still or a recording cannot go, told by why: a folder that is
// there but takes no files is a refusal ("permiso denegado" in the status
// line), a missing one is a missing folder, and nothing is left behind.
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "capture/writers/avi.h"
#include "capture/writers/bmp.h"
#include "testkit.h"

// Lets QVariant carry the enum, which the cause column and its QFETCH rely on.
Q_DECLARE_METATYPE(cap::Cause)

namespace {

cap::Image Picture() {
  cap::Image img;
  img.size = {8, 4};
  img.bgr.assign(8 * 4 * 3, 0x80);
  return img;
}

// Folds both writers into one result: success comes back as an Error whose message is exactly
// "saved", which the test checks for first. Any name other than "bmp" takes the AVI branch.
cap::Error Save(const QString& writer, const std::string& path) {
  if (writer == "bmp") {
    auto r = cap::SaveBmp(path, Picture());
    return r ? cap::Error{"saved", cap::Cause::Other, {}} : r.error();
  }
  cap::StreamFormat f;
  f.pixel = cap::PixelFormat::MJPEG;
  f.size = {64, 48};
  f.rate = {30, 1};
  // No frame is ever pushed, so the AVI rows pass only if Create itself reports the bad folder.
  auto w = cap::AviWriter::Create(path, f);
  return w ? cap::Error{"saved", cap::Cause::Other, {}} : w.error();
}

}  // namespace

class SaveFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void toldByWhy_data();
  void toldByWhy();
};

// Two writers times three folders gives six rows. The @...@ marks stand for paths known only at
// run time, which toldByWhy fills in.
void SaveFolderTest::toldByWhy_data() {
  QTest::addColumn<QString>("writer");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<cap::Cause>("cause");
  QTest::addColumn<QString>("said");  // in the message, beside the path
  for (const char* writer : {"bmp", "avi"}) {
    const QString w(writer);
    // On Linux, creating a file in /proc fails with ENOENT although the folder exists, so errno
    // alone would look like a missing folder.
    QTest::newRow(qPrintable(w + ": /proc, there but takes no files"))
        << w << "/proc" << cap::Cause::PermissionDenied << "takes no new files";
    QTest::newRow(qPrintable(w + ": a read-only disk"))
        << w << "@READONLY@" << cap::Cause::PermissionDenied << "Read-only file system";
    QTest::newRow(qPrintable(w + ": a folder that is not there"))
        << w << "@TMP@/no/existe" << cap::Cause::NotFound << "No such file or directory";
  }
}

void SaveFolderTest::toldByWhy() {
  QFETCH(QString, writer);
  QFETCH(QString, folder);
  QFETCH(cap::Cause, cause);
  QFETCH(QString, said);
  QTemporaryDir tmp;
  // Stays empty except in the read-only rows, and outlives the save so the folder can still be
  // listed at the end.
  std::optional<testkit::ScratchMount> disk;
  if (folder == "@READONLY@") {
    disk.emplace(1 << 20);
    // QSKIP returns from the function, so only this row is skipped.
    if (!disk->ok() || !disk->MakeReadOnly()) QSKIP("needs root and tmpfs to make a read-only disk");
    folder = QString::fromStdString(disk->dir());
  }
  // For example, "@TMP@/no/existe" becomes a path under tmp whose parents were never created;
  // other folders pass unchanged.
  folder.replace("@TMP@", tmp.path());
  const std::string path = (folder + "/foto." + writer).toStdString();

  const cap::Error e = Save(writer, path);

  QVERIFY2(e.message != "saved", "saved where nothing can be saved");
  QVERIFY2(e.cause == cause, e.message.c_str());
  QVERIFY2(e.message.find(path) != std::string::npos, e.message.c_str());
  QVERIFY2(e.message.find(said.toStdString()) != std::string::npos, e.message.c_str());
  if (disk) QVERIFY(testkit::ListDir(disk->dir()).empty());
}

QTEST_GUILESS_MAIN(SaveFolderTest)
#include "tst_save_folders.moc"
