// TSaveDialog driven as the program drives it: shown modal over the main
// window, answered by typing a name and pressing Save.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "dialog_driver.h"
#include "vcl/qt/dialogs_qt.h"

namespace {

const char kBitmapFilter[] = "Fichero Bitmap (*.bmp)|*.bmp";
const char kVideoFilter[] = "Fichero AVI (*.avi)|*.avi";

TOpenOptions ProgramOptions() {
  return TOpenOptions() << ofHideReadOnly << ofNoChangeDir << ofPathMustExist;
}

QString FromUtf8(const AnsiString& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

class SaveDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void nameComesBackAsTyped_data();
  void nameComesBackAsTyped();
  void filterShowsOneType_data();
  void filterShowsOneType();
  void lastPathOfferedAgain();
  void overwriteQuestion_data();
  void overwriteQuestion();
  void missingFolder_data();
  void missingFolder();
  void blankName_data();
  void blankName();
  void pathLength_data();
  void pathLength();
  void sizing_data();
  void sizing();
  void workingDirectory_data();
  void workingDirectory();
  void title_data();
  void title();
  void placedAndModalOverTheMainWindow();

 private:
  // Shows the dialog, lets `answer` act inside it, returns Execute's result.
  bool Run(std::function<void(QFileDialog*)> answer) {
    WhenModal([answer](QWidget* w) { answer(qobject_cast<QFileDialog*>(w)); });
    return dialog_->Execute();
  }
  // A path inside the scratch folder, as the program receives it.
  AnsiString InDir(const QString& name) const { return (dir_->path() + '/' + name).toStdString(); }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QWidget> main_;
  QPushButton* mainButton_ = nullptr;
  std::unique_ptr<TComponent> owner_;
  TSaveDialog* dialog_ = nullptr;
};

void SaveDialogTest::initTestCase() {
  QVERIFY2(QLocale::system().language() == QLocale::Spanish,
           qPrintable("system locale is " + QLocale::system().name()));
}

void SaveDialogTest::init() {
  ForgetPendingAnswers();
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  main_ = std::make_unique<QWidget>();
  main_->setWindowTitle("Brovelta");
  main_->resize(379, 399);
  mainButton_ = new QPushButton("Iniciar", main_.get());
  mainButton_->setGeometry(13, 8, 90, 25);
  main_->show();
  main_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  owner_ = std::make_unique<TComponent>(nullptr);
  dialog_ = new TSaveDialog(owner_.get());
  dialog_->Options = ProgramOptions();
  dialog_->DefaultExt = "bmp";
  dialog_->Filter = kBitmapFilter;
}

void SaveDialogTest::cleanup() {
  owner_.reset();
  main_.reset();
  QVERIFY2(!QApplication::activeModalWidget(), "a dialog was left open");
}

void SaveDialogTest::nameComesBackAsTyped_data() {
  QTest::addColumn<QString>("ext");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("expected");
  QTest::newRow("bmp added") << "bmp" << kBitmapFilter << "foto" << "foto.bmp";
  QTest::newRow("avi added") << "avi" << kVideoFilter << "video" << "video.avi";
  QTest::newRow("extension typed") << "bmp" << kBitmapFilter << "foto.bmp" << "foto.bmp";
  QTest::newRow("other extension kept") << "avi" << kVideoFilter << "clip.mpg" << "clip.mpg";
  QTest::newRow("accents and spaces") << "bmp" << kBitmapFilter << "Año ñandú á é"
                                      << "Año ñandú á é.bmp";
  QTest::newRow("full path typed") << "avi" << kVideoFilter << "@DIR@/Vídeo 1"
                                   << "Vídeo 1.avi";
}

void SaveDialogTest::nameComesBackAsTyped() {
  QFETCH(QString, ext);
  QFETCH(QString, filter);
  QFETCH(QString, typed);
  QFETCH(QString, expected);
  dialog_->DefaultExt = ext.toStdString();
  dialog_->Filter = filter.toStdString();
  dialog_->InitialDir = dir_->path().toStdString();
  typed.replace("@DIR@", dir_->path());

  const bool ok = Run([&](QFileDialog* d) { TypeAndSave(d, typed); });

  QVERIFY2(ok, "Save was pressed but Execute reported a cancel");
  QCOMPARE(FromUtf8(dialog_->FileName), dir_->path() + '/' + expected);
  QCOMPARE(dialog_->FileName, InDir(expected));  // the same bytes, UTF-8
  QVERIFY2(!QFile::exists(FromUtf8(dialog_->FileName)), "the dialog itself wrote a file");
}

void SaveDialogTest::filterShowsOneType_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("types");
  QTest::addColumn<QStringList>("listed");
  const QStringList bmp{"a.bmp"};
  QTest::newRow("bitmap") << kBitmapFilter << QStringList{"Fichero Bitmap (*.bmp)"} << bmp;
  QTest::newRow("video") << kVideoFilter << QStringList{"Fichero AVI (*.avi)"}
                         << QStringList{"b.avi"};
  QTest::newRow("description without patterns")
      << "Imágenes|*.bmp;*.dib" << QStringList{"Imágenes (*.bmp *.dib)"}
      << QStringList{"a.bmp", "d.dib"};
  QTest::newRow("description disagreeing with patterns")
      << "Bitmap (*.bmp)|*.avi" << QStringList{"Bitmap (*.bmp) (*.avi)"} << QStringList{"b.avi"};
  QTest::newRow("two types, first in use")
      << "Bitmap (*.bmp)|*.bmp|Vídeo (*.avi)|*.avi"
      << QStringList{"Bitmap (*.bmp)", "Vídeo (*.avi)"} << bmp;
}

void SaveDialogTest::filterShowsOneType() {
  QFETCH(QString, filter);
  QFETCH(QStringList, types);
  QFETCH(QStringList, listed);
  for (const char* name : {"a.bmp", "b.avi", "c.txt", "d.dib"}) {
    QFile f(dir_->filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  dialog_->Filter = filter.toStdString();
  dialog_->InitialDir = dir_->path().toStdString();

  QStringList shownTypes, shownFiles;
  const bool ok = Run([&](QFileDialog* d) {
    auto* combo = d->findChild<QComboBox*>("fileTypeCombo");
    for (int i = 0; combo && i < combo->count(); ++i) shownTypes << combo->itemText(i);
    // The folder is read in the background; wait until its files are in.
    auto* view = d->findChild<QListView*>("listView");
    for (int i = 0; i < 1000 && view->model()->rowCount(view->rootIndex()) < listed.size(); ++i)
      QTest::qWait(10);
    QTest::qWait(100);  // files outside the filter would have arrived too
    for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
      shownFiles << view->model()->index(r, 0, view->rootIndex()).data().toString();
    d->reject();
  });

  QVERIFY(!ok);
  QCOMPARE(shownTypes, types);
  shownFiles.sort();
  QCOMPARE(shownFiles, listed);
}

void SaveDialogTest::lastPathOfferedAgain() {
  dialog_->InitialDir = dir_->path().toStdString();
  QVERIFY(Run([](QFileDialog* d) { TypeAndSave(d, "primera"); }));
  const AnsiString first = dialog_->FileName;
  QCOMPARE(first, InDir("primera.bmp"));

  // The next save, of another kind, through the same component.
  dialog_->DefaultExt = "avi";
  dialog_->Filter = kVideoFilter;
  dialog_->InitialDir = QDir::homePath().toStdString();
  QString offeredDir, offeredName;
  const bool ok = Run([&](QFileDialog* d) {
    offeredDir = d->directory().absolutePath();
    offeredName = NameEdit(d)->text();
    d->reject();
  });

  QVERIFY2(!ok, "a cancelled dialog reported a choice");
  QCOMPARE(offeredDir, QDir(dir_->path()).absolutePath());
  QCOMPARE(offeredName, QString("primera.bmp"));
  QCOMPARE(dialog_->FileName, first);  // a cancel leaves it alone
}

void SaveDialogTest::overwriteQuestion_data() {
  QTest::addColumn<bool>("prompt");
  QTest::newRow("program's options: no question") << false;
  QTest::newRow("ofOverwritePrompt: asked") << true;
}

void SaveDialogTest::overwriteQuestion() {
  QFETCH(bool, prompt);
  QFile existing(dir_->filePath("existe.bmp"));
  QVERIFY(existing.open(QIODevice::WriteOnly));
  existing.write("BM");
  existing.close();
  if (prompt) dialog_->Options << ofOverwritePrompt;
  dialog_->InitialDir = dir_->path().toStdString();

  BoxSeen question;
  const bool ok = Run([&](QFileDialog* d) {
    // A question would open inside Save's click: answer it from there.
    WhenModal(
        [&](QWidget* w) {
          question = Read(w);
          if (auto* box = qobject_cast<QMessageBox*>(w)) {
            for (QAbstractButton* b : box->buttons())
              if (box->buttonRole(b) == QMessageBox::YesRole) b->click();
          }
        },
        d);
    TypeAndSave(d, "existe");
    if (d->isVisible()) d->reject();
  });

  QVERIFY2(ok, "an existing file was not accepted");
  QCOMPARE(dialog_->FileName, InDir("existe.bmp"));
  QVERIFY2(question.seen == prompt,
           qPrintable(QString("question shown: %1 (%2)").arg(question.seen).arg(question.text)));
  QCOMPARE(QFileInfo(existing.fileName()).size(), 2);  // untouched
}

void SaveDialogTest::missingFolder_data() {
  QTest::addColumn<bool>("mustExist");
  QTest::newRow("ofPathMustExist") << true;
  QTest::newRow("without it") << false;
}

void SaveDialogTest::missingFolder() {
  QFETCH(bool, mustExist);
  if (!mustExist) dialog_->Options = TOpenOptions() << ofHideReadOnly << ofNoChangeDir;
  dialog_->InitialDir = dir_->path().toStdString();
  const QString missing = dir_->path() + "/no/existe/foto";

  BoxSeen refusal;
  bool stayedOpen = false;
  const bool ok = Run([&](QFileDialog* d) {
    ReadAndDismiss(&refusal, d);
    TypeAndSave(d, missing);
    stayedOpen = d->isVisible();
    if (stayedOpen) TypeAndSave(d, "foto");  // corrected, as the user would
  });

  QVERIFY(ok);
  QCOMPARE(refusal.seen, mustExist);
  QCOMPARE(stayedOpen, mustExist);
  QCOMPARE(dialog_->FileName, mustExist ? InDir("foto.bmp") : (missing + ".bmp").toStdString());
  if (mustExist) {
    QCOMPARE(refusal.buttons, QStringList{"Aceptar"});
    QVERIFY2(refusal.text.contains(QDir::toNativeSeparators(dir_->path() + "/no/existe")),
             qPrintable(refusal.text));
  }
  QVERIFY2(!QDir(dir_->filePath("no")).exists(), "the dialog created the missing folder");
}

void SaveDialogTest::blankName_data() {
  QTest::addColumn<QString>("typed");
  QTest::newRow("empty") << "";
  QTest::newRow("spaces") << "   ";
  QTest::newRow("one space") << " ";
  QTest::newRow("spaces after the folder") << "@DIR@/   ";
}

// A name of spaces is the empty name: Save greyed out, Enter does nothing,
// no box, and the dialog waits for a real name.
void SaveDialogTest::blankName() {
  QFETCH(QString, typed);
  typed.replace("@DIR@", dir_->path());
  dialog_->InitialDir = dir_->path().toStdString();

  BoxSeen box;
  bool saveEnabled = true, stayedOpen = false;
  const bool ok = Run([&](QFileDialog* d) {
    ReadAndDismiss(&box, d);
    QTest::keyClicks(NameEdit(d), "x");  // from a name to the one tried
    NameEdit(d)->setText(typed);
    saveEnabled = SaveButton(d)->isEnabled();
    QTest::keyClick(NameEdit(d), Qt::Key_Return);
    SaveButton(d)->click();  // even if it were enabled
    QTest::qWait(50);
    stayedOpen = d->isVisible();
    if (stayedOpen) TypeAndSave(d, "foto");
  });

  QVERIFY2(!saveEnabled, "Save was offered for a blank name");
  QVERIFY2(stayedOpen, qPrintable("a blank name was accepted as " + FromUtf8(dialog_->FileName)));
  QVERIFY2(!box.seen, qPrintable("a box for a blank name: " + box.text));
  QVERIFY(ok);
  QCOMPARE(dialog_->FileName, InDir("foto.bmp"));
}

void SaveDialogTest::pathLength_data() {
  QTest::addColumn<int>("chars");  // of the whole path
  QTest::addColumn<int>("enyes");  // how many of them are "ñ" (two bytes each)
  QTest::addColumn<bool>("accepted");
  QTest::newRow("259 ASCII") << 259 << 0 << true;
  QTest::newRow("260 ASCII") << 260 << 0 << false;
  // More than 259 bytes once in UTF-8, but 259 characters: the limit is the
  // one the refusal names.
  QTest::newRow("259 characters, 79 ñ") << 259 << 79 << true;
  QTest::newRow("260 characters, 79 ñ") << 260 << 79 << false;
}

void SaveDialogTest::pathLength() {
  QFETCH(int, chars);
  QFETCH(int, enyes);
  QFETCH(bool, accepted);
  // A long folder keeps the file's own name within what a file system holds.
  const QString folder = dir_->path() + '/' + QString(120, 'd');
  QVERIFY(QDir().mkdir(folder));
  const QString prefix = folder + '/';
  const int pad = chars - int(prefix.size()) - int(strlen(".bmp")) - enyes;
  QVERIFY(pad >= 0);
  QString stem = QString("ñ").repeated(enyes) + QString(pad, 'x');
  const QString path = prefix + stem + ".bmp";
  QCOMPARE(int(path.toUcs4().size()), chars);
  QCOMPARE(int(path.toUtf8().size()), chars + enyes);
  dialog_->InitialDir = folder.toStdString();

  BoxSeen refusal;
  bool stayedOpen = false;
  const bool ok = Run([&](QFileDialog* d) {
    ReadAndDismiss(&refusal, d);
    TypeAndSave(d, stem);  // ".bmp" added by the dialog
    stayedOpen = d->isVisible();
    if (stayedOpen) d->reject();
  });

  QVERIFY2(ok == accepted && stayedOpen == !accepted && refusal.seen == !accepted,
           qPrintable(QString("accepted %1, stayed open %2, box \"%3\"")
                          .arg(ok).arg(stayedOpen).arg(refusal.text)));
  if (accepted) {
    QCOMPARE(dialog_->FileName, path.toStdString());
  } else {
    QVERIFY2(dialog_->FileName.empty(), "a refused path was kept");
    QCOMPARE(refusal.title, QString("Error"));
    QCOMPARE(refusal.icon, QMessageBox::Critical);
    QCOMPARE(refusal.buttons, QStringList{"Aceptar"});
    QVERIFY2(refusal.text.contains("259"), qPrintable(refusal.text));
  }
  QVERIFY2(!QFile::exists(path), "something was written");
}

void SaveDialogTest::sizing_data() {
  QTest::addColumn<bool>("enableSizing");
  QTest::newRow("program's options: fixed") << false;
  QTest::newRow("ofEnableSizing: resizable") << true;
}

void SaveDialogTest::sizing() {
  QFETCH(bool, enableSizing);
  if (enableSizing) dialog_->Options << ofEnableSizing;
  QSize minSize, maxSize, size;
  bool grip = true;
  Run([&](QFileDialog* d) {
    minSize = d->minimumSize();
    maxSize = d->maximumSize();
    size = d->size();
    grip = d->isSizeGripEnabled();
    d->reject();
  });
  if (enableSizing) {
    QVERIFY2(minSize != maxSize, "a sizable dialog cannot be resized");
    QVERIFY(grip);
  } else {
    QCOMPARE(minSize, size);
    QCOMPARE(maxSize, size);
    QVERIFY2(!grip, "a fixed dialog shows a size grip");
  }
}

void SaveDialogTest::workingDirectory_data() {
  QTest::addColumn<bool>("noChangeDir");
  QTest::newRow("ofNoChangeDir: stays") << true;
  QTest::newRow("without it: follows the choice") << false;
}

void SaveDialogTest::workingDirectory() {
  QFETCH(bool, noChangeDir);
  const QString before = QDir::currentPath();
  QTemporaryDir other;
  QVERIFY(QDir(other.path()).mkdir("sub"));
  if (!noChangeDir) dialog_->Options >> ofNoChangeDir;
  dialog_->InitialDir = other.path().toStdString();

  const bool ok = Run([&](QFileDialog* d) { TypeAndSave(d, other.path() + "/sub/foto"); });
  const QString after = QDir::currentPath();
  QDir::setCurrent(before);

  QVERIFY(ok);
  QCOMPARE(after, noChangeDir ? before : QDir(other.path() + "/sub").canonicalPath());
}

void SaveDialogTest::title_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("shown");
  // Qt's Spanish catalogue for a save dialog, LANG being es_ES.UTF-8.
  QTest::newRow("system's own") << "" << "Guardar como";
  QTest::newRow("program's") << "Guardar imagen" << "Guardar imagen";
}

void SaveDialogTest::title() {
  QFETCH(QString, title);
  QFETCH(QString, shown);
  dialog_->Title = title.toStdString();
  QString seen, cancelText;
  Run([&](QFileDialog* d) {
    seen = d->windowTitle();
    auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
    if (auto* cancel = box->button(QDialogButtonBox::Cancel)) cancelText = cancel->text();
    d->reject();
  });
  QCOMPARE(seen, shown);
  QCOMPARE(cancelText.remove('&'), QString("Cancelar"));  // the whole dialog speaks Spanish
}

void SaveDialogTest::placedAndModalOverTheMainWindow() {
  int clicks = 0;
  connect(mainButton_, &QPushButton::clicked, [&] { ++clicks; });
  QRect frame;
  bool appModal = false;
  Run([&](QFileDialog* d) {
    frame = d->frameGeometry();
    appModal = d->windowModality() == Qt::ApplicationModal && d->isModal();
    // A click on the main window, through the window system as a person's.
    QTest::mouseClick(main_->windowHandle(), Qt::LeftButton, {},
                      mainButton_->geometry().center());
    d->reject();
  });
  QTest::mouseClick(main_->windowHandle(), Qt::LeftButton, {}, mainButton_->geometry().center());

  QVERIFY(appModal);
  QCOMPARE(clicks, 1);  // only the click after the dialog closed went through
  const QRect area = main_->screen()->availableGeometry();
  const int spare = area.height() - frame.height();
  QVERIFY2(qAbs(frame.center().x() - area.center().x()) <= 1,
           qPrintable(QString("frame %1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                          .arg(frame.width()).arg(frame.height())));
  QVERIFY2(qAbs((frame.top() - area.top()) - spare / 3) <= 1,
           qPrintable(QString("top %1, spare height %2").arg(frame.top()).arg(spare)));
}

int main(int argc, char** argv) {
  // The system language, as a Spanish desktop sets it, before Qt reads it.
  qputenv("LANG", "es_ES.UTF-8");
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) qunsetenv(var);
  QStandardPaths::setTestModeEnabled(true);  // Qt's dialog settings stay out of $HOME
  QApplication app(argc, argv);
  SaveDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_save_dialog.moc"
