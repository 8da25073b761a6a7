// The main window as the user drives it: start-up state, the camera's state
// table, the burst, closing, and saving, on the built-in test pattern.
#include <QFileDialog>
#include <QWindow>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "program/UnidadMenuPrincipal.h"
#include "capture/facility/capture_testing.h"
#include "vcl/qt/dialogs_qt.h"
#include "media_judge.h"
#include "vcl/vcl_testing.h"
#include "platform/window_api/linux/window_table.h"

namespace {

struct Sent {
  HWND to;
  UINT msg;
  WPARAM w;
};
std::vector<Sent> g_sent;
void Record(HWND h, UINT m, WPARAM w, LPARAM, void*) { g_sent.push_back({h, m, w}); }

int Count(UINT msg, HWND to = 0) {
  int n = 0;
  for (const Sent& s : g_sent)
    if (s.msg == msg && (to == 0 || s.to == to)) ++n;
  return n;
}
HWND LastTarget(UINT msg) {
  for (auto it = g_sent.rbegin(); it != g_sent.rend(); ++it)
    if (it->msg == msg) return it->to;
  return 0;
}

void Activate(QWidget* w) {
  w->activateWindow();
  QApplication::setActiveWindow(w);
}

// The drivers the capture windows get, by a BROVELTA_CAMERA value.
void UseCamera(const QString& setting) {
  cap::testing::UseDrivers(cap::DriversFor(setting.toUtf8().constData(), nullptr));
}

// What the user does to a modal box or dialog when it appears.
struct Answer {
  QString typePath;        // typed into a file dialog, then Enter; empty = cancel
  int stopRecordingAfterMs = 0;  // then press Esc on the main window
  std::function<void()> duringRecording;  // done 1.5 s into a recording
  QStringList seenFilters;
  QString seenFile;
  QString boxTitle, boxText;
  int dialogs = 0, boxes = 0;
};

}  // namespace

class TestPrograma : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  Answer answer_;

  QWidget* Window() const { return formMenuPrincipal->Widget(); }
  QList<QWidget*> CaptureWindows() const {
    return Window()->findChildren<QWidget*>("My Own Capture Window", Qt::FindDirectChildrenOnly);
  }
  QString Enabled() const {
    // Start, grab, stop, save image, save video, close: 1 = enabled.
    const TButton* b[] = {formMenuPrincipal->bIniciarCamara, formMenuPrincipal->bCapturarFrame,
                          formMenuPrincipal->bDetener,       formMenuPrincipal->bGuardarImagen,
                          formMenuPrincipal->bGuardarVideo,  formMenuPrincipal->bCerrar};
    QString s;
    for (const TButton* x : b) s += bool(x->Enabled) ? '1' : '0';
    return s;
  }
  void Do(const QString& steps) {
    for (const QString& step : steps.split(',', Qt::SkipEmptyParts)) {
      const QString s = step.trimmed();
      if (s == "start") formMenuPrincipal->bIniciarCamara->Click();
      else if (s == "burst") formMenuPrincipal->bCapturarFrame->Click();
      else if (s == "stop") formMenuPrincipal->bDetener->Click();
      // The handlers themselves, as if reached while their buttons are off.
      else if (s == "grab-handler") formMenuPrincipal->bCapturarFrameClick(nullptr);
      else if (s == "stop-handler") formMenuPrincipal->bDetenerClick(nullptr);
      else if (s == "image-handler") formMenuPrincipal->bGuardarImagenClick(nullptr);
      else if (s == "video-handler") formMenuPrincipal->bGuardarVideoClick(nullptr);
      else QFAIL(qPrintable("unknown step " + s));
    }
  }

 private slots:
  void init() {
    UseCamera("test");
    g_sent.clear();
    answer_ = Answer();
    new TApplication();
    Application->Initialize();
    Application->Title = "Brovelta";
    Application->CreateForm(__classid(TformMenuPrincipal), &formMenuPrincipal);
    formMenuPrincipal->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Window()));
    win::testing::ObserveSends(Record, nullptr);
    vcl::SetModalHook([this](QWidget* d) { AnswerModal(d); });
  }
  void cleanup() {
    vcl::SetModalHook(nullptr);
    win::testing::ObserveSends(nullptr, nullptr);
    cap::testing::RefuseCaptureWindows(false);
    cap::testing::UseDrivers(std::nullopt);
    delete Application;
    Application = nullptr;
    formMenuPrincipal = nullptr;
  }

  void startsStoppedWithEverythingBound() {
    QCOMPARE(Enabled(), QString("100001"));
    QVERIFY(formMenuPrincipal->dlGuardar);
    QVERIFY(formMenuPrincipal->pImagen);
    QVERIFY(formMenuPrincipal->StaticText1);
    QVERIFY(formMenuPrincipal->bCerrar->Cancel);
    QCOMPARE(AnsiString(formMenuPrincipal->Caption), AnsiString("Brovelta"));
    // FormCreate set the save dialog up for the whole session.
    const TOpenOptions expected = TOpenOptions() << ofHideReadOnly << ofNoChangeDir << ofPathMustExist;
    QVERIFY(formMenuPrincipal->dlGuardar->Options == expected);
    QVERIFY(CaptureWindows().isEmpty());
    QCOMPARE(int(g_sent.size()), 0);
  }

  // With a camera and without one: the buttons follow the capture window,
  // not the driver.
  void followsTheCamerasState_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<int>("windows");
    QTest::addColumn<int>("connects");
    QTest::addColumn<int>("grabs");
    QTest::addColumn<int>("disconnects");
    for (const char* camera : {"test", "none"}) {
      auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s: %s", camera, what) << camera; };
      row("start") << "start" << "011111" << 1 << 1 << 0 << 0;
      row("start, burst") << "start,burst" << "011111" << 1 << 1 << 101 << 0;
      row("start, stop") << "start,stop" << "100001" << 1 << 1 << 0 << 1;
      row("start, stop, start") << "start,stop,start" << "011111" << 2 << 2 << 0 << 1;
      row("stopped handlers do nothing")
          << "grab-handler,stop-handler,image-handler,video-handler" << "100001" << 0 << 0 << 0 << 0;
      row("stop twice") << "start,stop,stop-handler" << "100001" << 1 << 1 << 0 << 1;
    }
  }
  void followsTheCamerasState() {
    QFETCH(QString, camera);
    QFETCH(QString, steps);
    UseCamera(camera);
    QFETCH(QString, enabled);
    QFETCH(int, windows);
    QFETCH(int, connects);
    QFETCH(int, grabs);
    QFETCH(int, disconnects);
    Do(steps);
    QCOMPARE(Enabled(), enabled);
    QCOMPARE(CaptureWindows().size(), windows);
    QCOMPARE(Count(WM_CAP_DRIVER_CONNECT), connects);
    QCOMPARE(Count(WM_CAP_GRAB_FRAME), grabs);
    QCOMPARE(Count(WM_CAP_DRIVER_DISCONNECT), disconnects);
    QCOMPARE(answer_.dialogs + answer_.boxes, 0);
    for (const Sent& s : g_sent)
      if (s.msg == WM_CAP_DRIVER_CONNECT) QCOMPARE(s.w, WPARAM(0));
  }

  void captureWindowCoversThePanel() {
    Do("start");
    const QList<QWidget*> w = CaptureWindows();
    QCOMPARE(w.size(), 1);
    QWidget* panel = formMenuPrincipal->pImagen->Widget();
    QCOMPARE(w[0]->geometry(), panel->geometry());
    QCOMPARE(w[0]->parentWidget(), Window());
    QVERIFY(w[0]->isVisible());
    // Above the panel: the picture is what the user sees there.
    QCOMPARE(Window()->childAt(panel->geometry().center()), w[0]);
  }

  void secondStartKeepsTheFirstWindowAndStopsOnlyTheNew() {
    Do("start,stop,start");
    const HWND second = LastTarget(WM_CAP_DRIVER_CONNECT);
    const HWND first = g_sent.front().to;
    QVERIFY(first != second);
    QVERIFY(IsWindow(first));
    QVERIFY(IsWindow(second));
    g_sent.clear();
    Do("stop");
    QCOMPARE(Count(WM_CAP_DRIVER_DISCONNECT), 1);
    QCOMPARE(Count(WM_CAP_DRIVER_DISCONNECT, second), 1);
    QCOMPARE(CaptureWindows().size(), 2);
  }

  void burstLeavesFrame101() {
    Do("start,burst");
    const HWND h = LastTarget(WM_CAP_GRAB_FRAME);
    const QByteArray file = QDir(dir_.path()).filePath("rafaga.bmp").toLocal8Bit();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, reinterpret_cast<LPARAM>(file.constData())),
             LRESULT(TRUE));
    QCOMPARE(judge::BitmapCounter(QString::fromLocal8Bit(file)), 101u);
  }

  void closingStopsTheCamera_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("disconnects");
    for (const char* camera : {"test", "none"}) {
      QTest::addRow("%s: stopped", camera) << camera << "" << 0;
      QTest::addRow("%s: started", camera) << camera << "start" << 1;
      QTest::addRow("%s: started then stopped", camera) << camera << "start,stop" << 1;
    }
  }
  void closingStopsTheCamera() {
    QFETCH(QString, camera);
    QFETCH(QString, steps);
    UseCamera(camera);
    QFETCH(int, disconnects);
    Do(steps);
    formMenuPrincipal->bCerrar->Click();
    QCOMPARE(Count(WM_CAP_DRIVER_DISCONNECT), disconnects);
    QVERIFY(Application->Terminated());
  }

  // A close asked for during a recording is not lost: the recording ends as
  // by Esc, whole, and then the window closes as any close does.
  void closingDuringRecordingKeepsTheFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("window system's close") << "window";
    QTest::newRow("Alt+F4") << "alt-f4";
  }
  void closingDuringRecordingKeepsTheFile() {
    QFETCH(QString, how);
    Do("start");
    answer_.typePath = QDir(dir_.path()).filePath("cerrando " + how + ".avi");
    answer_.stopRecordingAfterMs = 8000;  // should the close be lost
    answer_.duringRecording = [this, how] {
      if (how == "window") Window()->windowHandle()->close();
      else QTest::keyClick(Window(), Qt::Key_F4, Qt::AltModifier);
    };
    formMenuPrincipal->bGuardarVideo->Click();
    QCOMPARE(answer_.boxes, 0);
    QCOMPARE(Count(WM_CAP_SEQUENCE), 1);
    QCOMPARE(judge::FfmpegErrors(answer_.typePath), QString());
    QVERIFY(judge::FrameCount(answer_.typePath) >= 20);
    QTRY_VERIFY(Application->Terminated());
    QCOMPARE(Count(WM_CAP_DRIVER_DISCONNECT), 1);  // FormClose stopped the camera, once
  }

  void refusedCaptureWindowStaysStopped() {
    cap::testing::RefuseCaptureWindows(true);
    Do("start");
    QCOMPARE(Enabled(), QString("100001"));
    QVERIFY(CaptureWindows().isEmpty());
    QCOMPARE(int(g_sent.size()), 0);
    QCOMPARE(answer_.boxes, 0);
    formMenuPrincipal->bCerrar->Click();
    QCOMPARE(Count(WM_CAP_DRIVER_DISCONNECT), 0);
  }

  // No driver: the start still shows the started state and nothing is
  // reported.
  void noDriverStillStarts() {
    UseCamera("none");
    Do("start,burst");
    QCOMPARE(Enabled(), QString("011111"));
    QCOMPARE(Count(WM_CAP_GRAB_FRAME), 101);
    QCOMPARE(answer_.boxes, 0);
  }

  void savesTheImageAndThenTheVideo() {
    Do("start,burst");
    answer_.typePath = QDir(dir_.path()).filePath("foto ñ");
    formMenuPrincipal->bGuardarImagen->Click();
    QCOMPARE(answer_.dialogs, 1);
    QCOMPARE(answer_.seenFilters, QStringList{"Fichero Bitmap (*.bmp)"});
    QCOMPARE(answer_.boxes, 0);
    const QString image = answer_.typePath + ".bmp";
    QVERIFY2(QFile::exists(image), qPrintable(image));
    QCOMPARE(judge::BitmapCounter(image), 101u);
    QCOMPARE(QString::fromUtf8(formMenuPrincipal->dlGuardar->FileName.c_str()), image);

    // The video save offers the image's path, with only the AVI type.
    answer_.typePath = QDir(dir_.path()).filePath("video");
    answer_.stopRecordingAfterMs = 1500;
    formMenuPrincipal->bGuardarVideo->Click();
    QCOMPARE(answer_.dialogs, 2);
    QCOMPARE(answer_.seenFilters, QStringList{"Fichero AVI (*.avi)"});
    QCOMPARE(QFileInfo(answer_.seenFile).completeBaseName(), QString("foto ñ"));
    QCOMPARE(answer_.boxes, 0);
    const QString video = answer_.typePath + ".avi";
    QCOMPARE(judge::FfmpegErrors(video), QString());
    QVERIFY(judge::FrameCount(video) >= 20);
    QCOMPARE(Enabled(), QString("011111"));
  }

  void cancelledDialogSavesNothing() {
    Do("start,burst");
    answer_.typePath.clear();
    formMenuPrincipal->bGuardarImagen->Click();
    formMenuPrincipal->bGuardarVideo->Click();
    QCOMPARE(answer_.dialogs, 2);
    QCOMPARE(answer_.boxes, 0);
    QCOMPARE(Count(WM_CAP_FILE_SAVEDIBA) + Count(WM_CAP_SEQUENCE), 0);
  }

  void failedSavesAreReported() {
    Do("start");  // no frame grabbed yet
    answer_.typePath = QDir(dir_.path()).filePath("vacia.bmp");
    formMenuPrincipal->bGuardarImagen->Click();
    QCOMPARE(answer_.boxes, 1);
    QCOMPARE(answer_.boxTitle, QString("Error"));
    QCOMPARE(answer_.boxText, "No se pudo guardar la imagen en «" + answer_.typePath + "».");
    QVERIFY(!QFile::exists(answer_.typePath));
  }

  // The camera goes during the recording; the user is told, and what was
  // recorded still plays.
  void interruptedRecordingIsReported() {
    UseCamera("test:lost=3");
    Do("start");
    answer_.typePath = QDir(dir_.path()).filePath("cortado.avi");
    answer_.stopRecordingAfterMs = 5000;
    formMenuPrincipal->bGuardarVideo->Click();
    QCOMPARE(answer_.boxes, 1);
    QCOMPARE(answer_.boxText, "No se pudo grabar el video completo en «" + answer_.typePath + "».");
    QCOMPARE(judge::FfmpegErrors(answer_.typePath), QString());
    QCOMPARE(judge::FrameCount(answer_.typePath), 3);
  }

 private:
  void AnswerModal(QWidget* d) {
    if (auto* files = qobject_cast<QFileDialog*>(d)) {
      ++answer_.dialogs;
      answer_.seenFilters = files->nameFilters();
      const QStringList sel = files->selectedFiles();
      answer_.seenFile = sel.isEmpty() ? QString() : sel.first();
      if (answer_.typePath.isEmpty()) {
        files->reject();
        return;
      }
      auto* edit = files->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(edit);
      // Typed as a user types: into the focused name box, over what it offers.
      Activate(files);
      edit->setFocus();
      QVERIFY(edit->hasFocus());
      edit->selectAll();
      edit->insert(answer_.typePath);
      if (answer_.stopRecordingAfterMs > 0)
        QTimer::singleShot(answer_.stopRecordingAfterMs, Window(),
                           [this] { QTest::keyClick(Window(), Qt::Key_Escape); });
      if (answer_.duringRecording) QTimer::singleShot(1500, Window(), answer_.duringRecording);
      QTest::keyClick(edit, Qt::Key_Return);
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(d)) {
      ++answer_.boxes;
      answer_.boxTitle = box->windowTitle();
      answer_.boxText = box->text();
      box->accept();
      return;
    }
    QFAIL(qPrintable(QString("unexpected modal window ") + d->metaObject()->className()));
  }
};

QTEST_MAIN(TestPrograma)
#include "tst_programa.moc"
