// The save dialog over a folder whose files never give up their contents: a
// FIFO nobody writes to, or files on a FUSE mount whose reads never return
// (a stalled share, a USB stick that stopped answering). However the dialog
// comes to that folder, it lists it and Escape closes it.
//
// Each showing of the dialog is a run of this program of its own, as the
// user's runs are, judged from here: a dialog stuck in a read cannot answer
// for itself, and what it remembers is read back by a fresh process. When a
// run does not answer in time, the folder is released (the FIFO given a
// writer, the FUSE process killed) so that the run can end, and the row fails.
//
//   tst_vcl_save_dialog_stuck fifo|fuse [QtTest options]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QAbstractItemView>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "dialog_driver.h"
#include "vcl/qt/dialogs_qt.h"

namespace {

enum class Stuck { Fifo, Fuse };
Stuck g_kind = Stuck::Fifo;

// How long a run may take to close once it was told to (Escape, Save), and
// to come that far at all.
constexpr int kAnswerMs = 1000;
constexpr int kReachMs = 8000;

// ---- One run of the dialog (the child process) ---------------------------

void Say(const QString& line) {
  std::printf("%s\n", line.toLocal8Bit().constData());
  std::fflush(stdout);
}

// Waits until the dialog has listed `folder` of its own accord (or gives
// up) and says how many of its entries the filter lets through.
void SayListed(QFileDialog* d, const QString& folder) {
  auto* model = d->findChild<QFileSystemModel*>();
  int rows = 0;
  for (int i = 0; i < 300 && model; ++i) {
    const QModelIndex at = model->index(folder);
    rows = at.isValid() ? model->rowCount(at) : 0;
    if (rows > 0) break;
    QTest::qWait(10);
  }
  QTest::qWait(200);  // the rest of the folder, and its types and icons
  Say(QString("listed %1").arg(rows));
}

// Presses Escape as the window system delivers it: to an open popup (the
// name box's completions) first, else to the dialog; once more a moment
// later if the first one only closed the popup.
void PressEscape(QFileDialog* d) {
  Say("answer");
  auto press = [] {
    QWidget* to = QApplication::activePopupWidget();
    if (!to) to = QApplication::activeModalWidget();
    if (to) QTest::keyClick(to->window()->windowHandle(), Qt::Key_Escape);
  };
  press();
  QPointer<QFileDialog> guard(d);
  QTimer::singleShot(200, [guard, press] {
    if (guard && guard->isVisible()) press();
  });
}

// Opens the folder `name` from the keyboard (selected, then Enter), in
// whichever view (list or details) the dialog shows.
void BrowseInto(QFileDialog* d, const QString& name) {
  QAbstractItemView* view = nullptr;
  for (auto* v : d->findChildren<QAbstractItemView*>())
    if ((v->objectName() == "listView" || v->objectName() == "treeView") && v->isVisible()) view = v;
  if (!view) return Say("no view to browse in");
  for (int i = 0; i < 300; ++i) {
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
      const QModelIndex item = view->model()->index(r, 0, view->rootIndex());
      if (item.data().toString() != name) continue;
      view->setFocus();
      view->setCurrentIndex(item);
      QTest::keyClick(view, Qt::Key_Return);
      return;
    }
    QTest::qWait(10);
  }
  Say("no folder " + name + " to browse into");
}

// `how`: where the dialog opens and what the user does in it before
// pressing Escape; "earlier-run" saves into the stuck folder instead.
int RunDialog(const QString& how, const QString& stuck, const QString& plain) {
  QWidget main;
  main.setWindowTitle("Brovelta");
  main.resize(379, 399);
  main.show();
  main.activateWindow();
  if (!QTest::qWaitForWindowActive(&main)) return 3;

  TComponent owner(nullptr);
  auto* dialog = new TSaveDialog(&owner);
  dialog->Options = TOpenOptions() << ofHideReadOnly << ofNoChangeDir << ofPathMustExist;
  dialog->DefaultExt = "bmp";
  dialog->Filter = "Fichero Bitmap (*.bmp)|*.bmp";
  const QString parent = QFileInfo(stuck).absolutePath();
  if (how == "opened-there" || how == "earlier-run") dialog->InitialDir = stuck.toStdString();
  if (how == "last-path") dialog->FileName = (stuck + "/foto.bmp").toStdString();
  if (how == "typed") dialog->InitialDir = plain.toStdString();
  if (how == "browsed") dialog->InitialDir = parent.toStdString();
  // "remembered": nothing set, as on the first save of a run.

  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    Say("folder " + d->directory().absolutePath());
    Say("history " + d->history().join(':'));
    if (how == "typed") QTest::keyClicks(NameEdit(d), stuck + "/");
    if (how == "browsed") BrowseInto(d, QFileInfo(stuck).fileName());
    // Back to the folder of the earlier run, as picking it from the list of
    // recent folders does.
    if (how == "remembered" && d->history().contains(stuck)) d->setDirectory(stuck);
    SayListed(d, stuck);
    if (how == "earlier-run") {
      Say("answer");
      TypeAndSave(d, "foto");
    } else {
      PressEscape(d);
    }
  });
  const bool saved = dialog->Execute();
  Say(saved ? "saved " + QString::fromStdString(dialog->FileName) : QString("cancelled"));
  return 0;
}

// ---- The judge (this process) --------------------------------------------

struct RunSeen {
  QStringList lines;
  QString late;  // why the folder had to be released; empty when it never was
  int exitCode = -1;

  QString Value(const QString& key) const {
    for (const QString& l : lines)
      if (l.startsWith(key + ' ')) return l.mid(key.size() + 1);
    return {};
  }
  bool Has(const QString& line) const { return lines.contains(line); }
  QString Log() const { return lines.join(" | ") + (late.isEmpty() ? "" : " | LATE: " + late); }
};

}  // namespace

class StuckFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void escapeCloses_data();
  void escapeCloses();
  void rememberedFolder();

 private:
  void MakeStuckFolder();
  void Release();
  RunSeen Run(const QString& how);

  std::unique_ptr<QTemporaryDir> root_;
  QString stuck_, plain_;
  std::unique_ptr<QProcess> fuse_;
};

void StuckFolderTest::init() {
  ForgetPendingAnswers();
  root_ = std::make_unique<QTemporaryDir>();
  QVERIFY(root_->isValid());
  stuck_ = root_->filePath("atascada");
  plain_ = root_->filePath("normal");
  QVERIFY(QDir().mkdir(stuck_) && QDir().mkdir(plain_) && QDir().mkdir(root_->filePath("config")));
  MakeStuckFolder();
}

void StuckFolderTest::MakeStuckFolder() {
  if (g_kind == Stuck::Fifo) {
    for (const char* name : {"tuberia", "tuberia.bmp"})
      QVERIFY(::mkfifo(QFile::encodeName(stuck_ + '/' + name).constData(), 0644) == 0);
    // The dialog lists no FIFO; a plain picture beside them shows that it
    // has been through the folder.
    QFile picture(stuck_ + "/foto.bmp");
    QVERIFY(picture.open(QIODevice::WriteOnly));
    return;
  }
  fuse_ = std::make_unique<QProcess>();
  fuse_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  fuse_->start(BLOCKING_FS, {stuck_});
  QVERIFY2(fuse_->waitForStarted(), qPrintable(fuse_->errorString()));
  QElapsedTimer t;
  t.start();
  while (!fuse_->canReadLine() && fuse_->state() == QProcess::Running && t.elapsed() < 5000)
    fuse_->waitForReadyRead(100);
  QVERIFY2(fuse_->readLine().trimmed() == "ready", "the FUSE file system did not mount");
  // Listing and stat answer; only contents block.
  QCOMPARE(QDir(stuck_).entryList(QDir::Files, QDir::Name), (QStringList{"bloqueado", "foto.bmp"}));
}

void StuckFolderTest::Release() {
  if (fuse_) {
    fuse_->kill();  // every waiting read fails, the mount goes with it
    fuse_->waitForFinished(5000);
    return;
  }
  // A reader waiting in open() gets a writer, which goes at once: end of file.
  for (const char* name : {"tuberia", "tuberia.bmp"}) {
    const int fd = ::open(QFile::encodeName(stuck_ + '/' + name).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
}

void StuckFolderTest::cleanup() {
  Release();
  if (fuse_) {
    // The mount goes a moment after its process; the folder cannot be
    // removed before.
    struct stat folder {}, above {};
    for (int i = 0; i < 500; ++i) {
      if (::stat(QFile::encodeName(stuck_).constData(), &folder) == 0 &&
          ::stat(QFile::encodeName(root_->path()).constData(), &above) == 0 &&
          folder.st_dev == above.st_dev)
        break;
      QTest::qWait(10);
    }
  }
  fuse_.reset();
  root_.reset();
}

RunSeen StuckFolderTest::Run(const QString& how) {
  RunSeen seen;
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", root_->filePath("config"));  // where the dialog remembers
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  run.start(QCoreApplication::applicationFilePath(), {"--run", how, stuck_, plain_});
  if (!run.waitForStarted()) {
    seen.late = run.errorString();
    return seen;
  }
  QElapsedTimer started, answered;
  started.start();
  bool releasing = false;
  while (run.state() == QProcess::Running) {
    run.waitForReadyRead(20);
    while (run.canReadLine()) {
      seen.lines << QString::fromLocal8Bit(run.readLine()).trimmed();
      if (seen.lines.last() == "answer") answered.start();
    }
    if (!releasing) {
      if (answered.isValid() && answered.elapsed() > kAnswerMs)
        seen.late = "still open a second after it was answered";
      else if (!answered.isValid() && started.elapsed() > kReachMs)
        seen.late = "never came to be answered";
      releasing = !seen.late.isEmpty();
    }
    if (releasing) {
      Release();  // again and again for a FIFO: each open() that waits
      if (started.elapsed() > kReachMs + 20000) run.kill();
    }
  }
  run.waitForFinished();
  while (run.canReadLine()) seen.lines << QString::fromLocal8Bit(run.readLine()).trimmed();
  seen.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  return seen;
}

void StuckFolderTest::escapeCloses_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("opensIn");  // relative to the temporary folder
  QTest::newRow("opened there") << "opened-there" << "atascada";
  QTest::newRow("last path chosen there") << "last-path" << "atascada";
  QTest::newRow("typed in the name box") << "typed" << "normal";
  QTest::newRow("browsed to") << "browsed" << ".";
}

void StuckFolderTest::escapeCloses() {
  QFETCH(QString, how);
  QFETCH(QString, opensIn);
  const RunSeen run = Run(how);
  QVERIFY2(run.late.isEmpty(), qPrintable(run.Log()));
  QCOMPARE(run.exitCode, 0);
  QCOMPARE(run.Value("folder"), QDir(root_->filePath(opensIn)).absolutePath());
  // The folder was really listed: what the filter shows is there.
  QVERIFY2(run.Value("listed").toInt() >= 1, qPrintable(run.Log()));
  QVERIFY2(run.Has("cancelled"), qPrintable(run.Log()));
}

// The dialog remembers the folders of earlier runs (the list of recent
// folders), as the system's own dialog remembers them per program: going
// back to one must not make a later run's dialog a trap.
void StuckFolderTest::rememberedFolder() {
  const RunSeen earlier = Run("earlier-run");
  const RunSeen later = Run("remembered");

  QVERIFY2(earlier.late.isEmpty(), qPrintable("earlier run: " + earlier.Log()));
  QVERIFY2(earlier.Has("saved " + stuck_ + "/foto.bmp"), qPrintable(earlier.Log()));
  QVERIFY2(later.late.isEmpty(), qPrintable("later run: " + later.Log()));
  QCOMPARE(later.exitCode, 0);
  QVERIFY2(later.Value("history").split(':').contains(stuck_), qPrintable(later.Log()));
  QVERIFY2(later.Value("listed").toInt() >= 1, qPrintable(later.Log()));
  QVERIFY2(later.Has("cancelled"), qPrintable(later.Log()));
}

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  if (args.size() == 5 && args[1] == "--run") {
    QApplication app(argc, argv);
    return RunDialog(args[2], args[3], args[4]);
  }
  if (args.size() < 2 || (args[1] != "fifo" && args[1] != "fuse")) {
    std::fprintf(stderr, "usage: %s fifo|fuse [QtTest options]\n", argv[0]);
    return 2;
  }
  g_kind = args[1] == "fuse" ? Stuck::Fuse : Stuck::Fifo;
  if (g_kind == Stuck::Fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) {
    std::fprintf(stderr, "no /dev/fuse here: skipped\n");
    return 77;
  }
  // The kind is ours, not QtTest's.
  for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
  --argc;
  QApplication app(argc, argv);
  StuckFolderTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_save_dialog_stuck.moc"
