// The capture facility as a program drives it: capture windows, the capture
// messages and their results, on the built-in test-pattern camera.
#include <QDir>
#include <QPaintEngine>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "avicap.h"
#include "capture_host.h"
#include "capture/facility/capture_testing.h"
#include "capture/facility/capture_window.h"
#include "fake_device.h"
#include "test_support.h"
#include "capture/drivers/v4l2_camera.h"
#include "media_judge.h"
#include "platform/window_api/linux/window_table.h"

namespace {

LPARAM Str(const QByteArray& s) { return reinterpret_cast<LPARAM>(s.constData()); }

// Counts the input a widget receives.
class InputProbe : public QObject {
 public:
  int presses = 0, releases = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: case QEvent::MouseButtonPress: ++presses; break;
      case QEvent::KeyRelease: case QEvent::MouseButtonRelease: ++releases; break;
      default: break;
    }
    return false;
  }
};

// Records the text a widget draws, line by line, with where each line ends.
class TextRecorder final : public QPaintDevice {
 public:
  struct Line {
    QString text;
    QRectF box;
  };
  explicit TextRecorder(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const QList<Line>& lines() const { return engine_.lines; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return INT_MAX;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  struct Engine final : QPaintEngine {
    QList<Line> lines;
    QTransform transform;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyTransform) transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
      const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
      lines.push_back({item.text(), transform.mapRect(box)});
    }
    Type type() const override { return User; }
  };
  QSize size_;
  mutable Engine engine_;
};

// The mean of all pixels' grey levels.
double MeanLight(const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) sum += grey.constScanLine(y)[x];
  return sum / (double(grey.width()) * grey.height());
}

// The drivers the capture windows get, by a BROVELTA_CAMERA value.
void UseCamera(const char* setting) { cap::testing::UseDrivers(cap::DriversFor(setting, nullptr)); }

}  // namespace

class TestCaptureFacility : public QObject {
  Q_OBJECT

  std::unique_ptr<testsupport::CaptureHost> host_;
  QWidget* parent_ = nullptr;
  HWND parentHandle_ = 0;
  QTemporaryDir dir_;

  HWND NewCaptureWindow() { return host_->NewCaptureWindow(); }
  QString Path(const QString& name) const { return dir_.filePath(name); }

 private slots:
  void init() {
    UseCamera("test");
    host_ = std::make_unique<testsupport::CaptureHost>();
    parent_ = host_->widget();
    parentHandle_ = host_->handle();
  }
  void cleanup() {
    host_.reset();
    cap::testing::UseDrivers(std::nullopt);
  }

  void createsChildOverGivenPlace_data() {
    QTest::addColumn<bool>("liveParent");
    QTest::addColumn<unsigned>("style");
    QTest::addColumn<bool>("created");
    QTest::addColumn<bool>("visible");
    QTest::newRow("child, visible") << true << unsigned(WS_CHILD | WS_VISIBLE) << true << true;
    QTest::newRow("child, hidden") << true << unsigned(WS_CHILD) << true << false;
    QTest::newRow("parent destroyed") << false << unsigned(WS_CHILD | WS_VISIBLE) << false << false;
  }
  void createsChildOverGivenPlace() {
    QFETCH(bool, liveParent);
    QFETCH(unsigned, style);
    QFETCH(bool, created);
    QFETCH(bool, visible);
    HWND parent = parentHandle_;
    if (!liveParent) {
      auto* gone = new QWidget;
      parent = win::Attach(gone, nullptr);
      delete gone;
    }
    const HWND h = capCreateCaptureWindowA("My Own Capture Window", style, 12, 35, 353, 289, parent, 0);
    QCOMPARE(h != 0, created);
    if (!created) return;
    QWidget* w = win::WidgetOf(h);
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), parent_);
    QCOMPARE(w->geometry(), QRect(12, 35, 353, 289));
    QCOMPARE(w->isVisible(), visible);
    QCOMPARE(w->focusPolicy(), Qt::NoFocus);
  }

  // Every message that cannot do anything answers 0, whatever the camera.
  void badHandlesAndPointersGiveZero_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("target");  // "capture", "none", "stray", "parent"
    QTest::addColumn<unsigned>("msg");
    QTest::addColumn<qulonglong>("wParam");
    QTest::addColumn<QString>("path");    // lParam; "<null>" = 0
    for (const char* camera : {"test", "test:busy", "none", "test:lost=40"}) {
      auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s, %s", camera, what); };
      row("null handle") << camera << "none" << unsigned(WM_CAP_DRIVER_CONNECT) << 0ull << "<null>";
      row("stray handle") << camera << "stray" << unsigned(WM_CAP_GRAB_FRAME) << 0ull << "<null>";
      row("not a capture window") << camera << "parent" << unsigned(WM_CAP_GRAB_FRAME) << 0ull << "<null>";
      row("unknown message") << camera << "capture" << unsigned(WM_CAP_START + 999) << 0ull << "<null>";
      row("save, no path") << camera << "capture" << unsigned(WM_CAP_FILE_SAVEDIBA) << 0ull << "<null>";
      row("capture file, no path") << camera << "capture" << unsigned(WM_CAP_FILE_SET_CAPTURE_FILEA) << 0ull << "<null>";
      row("capture file, empty") << camera << "capture" << unsigned(WM_CAP_FILE_SET_CAPTURE_FILEA) << 0ull << "";
      row("grab, no driver") << camera << "capture" << unsigned(WM_CAP_GRAB_FRAME) << 0ull << "<null>";
      row("driver 10") << camera << "capture" << unsigned(WM_CAP_DRIVER_CONNECT) << 10ull << "<null>";
      row("driver 9, not installed") << camera << "capture" << unsigned(WM_CAP_DRIVER_CONNECT) << 9ull << "<null>";
      row("disconnect, none there") << camera << "capture" << unsigned(WM_CAP_DRIVER_DISCONNECT) << 0ull << "<null>";
      row("record, no driver") << camera << "capture" << unsigned(WM_CAP_SEQUENCE) << 0ull << "<null>";
    }
  }
  void badHandlesAndPointersGiveZero() {
    QFETCH(QString, camera);
    QFETCH(QString, target);
    QFETCH(unsigned, msg);
    QFETCH(qulonglong, wParam);
    QFETCH(QString, path);
    UseCamera(camera.toUtf8().constData());
    const HWND h = NewCaptureWindow();
    QVERIFY(h);
    const HWND to = target == "capture" ? h : target == "parent" ? parentHandle_
                    : target == "stray" ? HWND(0xDEADBEEFu) : HWND(0);
    const QByteArray bytes = path.toUtf8();
    const LPARAM l = path == "<null>" ? 0 : Str(bytes);
    QCOMPARE(SendMessageA(to, msg, WPARAM(wParam), l), LRESULT(0));
  }

  void burstHoldsTheLastFrame_data() {
    QTest::addColumn<QString>("camera");
    QTest::newRow("YUYV") << "test";
    QTest::newRow("MJPEG 1080p") << "test:size=1920x1080,format=mjpeg";
  }
  void burstHoldsTheLastFrame() {
    QFETCH(QString, camera);
    UseCamera(camera.toUtf8().constData());
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    const QByteArray before = Path("antes.bmp").toLocal8Bit();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(before)), LRESULT(FALSE));
    QVERIFY2(!QFile::exists(Path("antes.bmp")), "a failed save leaves no file");
    for (int i = 0; i < 101; ++i) QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    const QByteArray file = Path("ráfaga ñ.bmp").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(file)), LRESULT(TRUE));
    QCOMPARE(judge::BitmapCounter(QString::fromUtf8(file)), 101u);

    // A second connect starts over: the first frame after it is frame 1.
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(file)), LRESULT(TRUE));
    QCOMPARE(judge::BitmapCounter(QString::fromUtf8(file)), 1u);

    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_DISCONNECT, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(FALSE));
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(file)), LRESULT(FALSE));
    const QByteArray nowhere = Path("no/existe/x.bmp").toLocal8Bit();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(nowhere)), LRESULT(FALSE));
  }

  // Once a burst is over the full-size picture is made ahead for the save;
  // what is saved is always the current frame, exactly as a save straight
  // after the grab decodes it.
  void savedPictureMadeAheadIsTheCurrentFrame_data() {
    QTest::addColumn<QString>("camera");
    QTest::newRow("MJPEG 1080p") << "test:size=1920x1080,format=mjpeg";
    QTest::newRow("YUYV") << "test";
  }
  void savedPictureMadeAheadIsTheCurrentFrame() {
    QFETCH(QString, camera);
    UseCamera(camera.toUtf8().constData());
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    for (int i = 0; i < 3; ++i) QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    const QByteArray straight = Path("directa.bmp").toUtf8(), ahead = Path("adelantada.bmp").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(straight)), LRESULT(TRUE));
    QTest::qWait(100);  // the burst is over: the picture is made meanwhile
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(ahead)), LRESULT(TRUE));
    QCOMPARE(judge::BitmapCounter(QString::fromUtf8(ahead)), 3u);
    QFile a(QString::fromUtf8(straight)), b(QString::fromUtf8(ahead));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QVERIFY2(a.readAll() == b.readAll(), "made ahead, the bitmap is the same to the byte");

    // A frame grabbed while the one before is still being made, or after it
    // is ready, is the one saved.
    for (const int wait : {0, 100}) {
      QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
      QCoreApplication::processEvents();
      QTest::qWait(wait);
      QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
      QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(ahead)), LRESULT(TRUE));
      QCOMPARE(judge::BitmapCounter(QString::fromUtf8(ahead)), wait ? 7u : 5u);
    }

    // Gone with the camera: nothing to save until a new frame comes.
    QCoreApplication::processEvents();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_DISCONNECT, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(ahead)), LRESULT(FALSE));
    QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    QCoreApplication::processEvents();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(ahead)), LRESULT(TRUE));
    QCOMPARE(judge::BitmapCounter(QString::fromUtf8(ahead)), 1u);

    // A window destroyed while its picture is being made waits for it.
    QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    QCoreApplication::processEvents();
    delete win::WidgetOf(h);
  }

  void recordingStopsByGesture_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("left click") << "left";
    QTest::newRow("right click") << "right";
  }
  void recordingStopsByGesture() {
    QFETCH(QString, gesture);
    const HWND h = NewCaptureWindow();
    auto* button = new QPushButton("probe", parent_);
    button->setGeometry(13, 327, 138, 25);
    button->show();
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    InputProbe probe;
    button->installEventFilter(&probe);
    parent_->installEventFilter(&probe);

    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    for (int i = 0; i < 5; ++i) QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    const QByteArray file = Path("grabación " + gesture + ".avi").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Str(file)), LRESULT(TRUE));

    QWidget* capture = win::WidgetOf(h);
    // Keys while recording go nowhere; then the gesture ends it. The timers
    // die with the button, so none outlives this row.
    QTimer::singleShot(400, button, [&] { QTest::keyClick(button, Qt::Key_Space); });
    QTimer::singleShot(600, button, [&] { QTest::keyClick(parent_, Qt::Key_D, Qt::AltModifier); });
    QTimer::singleShot(1500, button, [&] {
      if (gesture == "esc") QTest::keyPress(parent_, Qt::Key_Escape);
      else QTest::mousePress(capture, gesture == "left" ? Qt::LeftButton : Qt::RightButton);
    });
    QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(TRUE));
    // The release of the stopping gesture comes after the send has returned.
    if (gesture == "esc") QTest::keyRelease(parent_, Qt::Key_Escape);
    else QTest::mouseRelease(capture, gesture == "left" ? Qt::LeftButton : Qt::RightButton);
    QCoreApplication::processEvents();
    QCOMPARE(clicks, 0);
    QCOMPARE(probe.presses, 0);
    QCOMPARE(probe.releases, 0);

    const QString avi = QString::fromUtf8(file);
    QCOMPARE(judge::FfmpegErrors(avi), QString());
    const judge::StreamInfo info = judge::Probe(avi);
    QCOMPARE(info.codec, QString("mjpeg"));
    QCOMPARE(info.fourcc, QString("MJPG"));
    const QVector<quint32> counters = judge::Counters(avi);
    QVERIFY2(counters.size() >= 20, qPrintable(QString("only %1 frames").arg(counters.size())));
    // The burst took frames 1-5; recording carries on from the same driver.
    QCOMPARE(counters.first(), 6u);
    for (int i = 1; i < counters.size(); ++i)
      QVERIFY2(counters[i] == counters[i - 1] || counters[i] == counters[i - 1] + 1,
               qPrintable(QString("frame %1: %2 after %3").arg(i).arg(counters[i]).arg(counters[i - 1])));

    // The current frame afterwards is the last one recorded.
    const QByteArray still = Path("después.bmp").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(still)), LRESULT(TRUE));
    QCOMPARE(judge::BitmapCounter(QString::fromUtf8(still)), counters.last());
  }

  void recordingNeedsFileAndDriver() {
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(FALSE));  // no file named
    const QByteArray nowhere = Path("no/existe/v.avi").toLocal8Bit();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Str(nowhere)), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(FALSE));
    QVERIFY(!QFile::exists(QString::fromLocal8Bit(nowhere)));
  }

  // Over a live picture the window repaints only what changed, the status
  // bar or the picture: what reaches the screen must still be what a whole
  // repaint draws, as the status grows and shrinks and after a recording
  // whose pictures and status went out together.
  void screenShowsWhatAWholeRepaintDraws() {
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    for (int i = 0; i < 3; ++i) QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    auto* capture = dynamic_cast<cap::CaptureWindow*>(win::WidgetOf(h));
    QVERIFY(capture);
    const auto differing = [&] {
      QCoreApplication::processEvents();
      const QPoint at = capture->mapTo(capture->window(), QPoint(0, 0));
      const QImage screen = capture->screen()
                                ->grabWindow(capture->window()->winId(), at.x(), at.y(), capture->width(),
                                             capture->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
      const QImage whole = capture->grab().toImage().convertToFormat(QImage::Format_RGB32);
      if (screen.size() != whole.size()) return -1;
      // Blending onto another kind of surface may round differently; what
      // is left of an old bar or picture differs by far more.
      int n = 0;
      for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
          const QRgb a = screen.pixel(x, y), b = whole.pixel(x, y);
          n += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 ||
               std::abs(qBlue(a) - qBlue(b)) > 8;
        }
      return n;
    };
    const QString many = QString("palabra ").repeated(40);
    for (const QString& text : {many, QStringLiteral("corto"), many.left(90), QStringLiteral("x")}) {
      capture->ShowStatus(text);
      QCOMPARE(differing(), 0);
    }
    const QByteArray file = Path("pantalla.avi").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Str(file)), LRESULT(TRUE));
    QTimer::singleShot(800, parent_, [&] { QTest::keyPress(parent_, Qt::Key_Escape); });
    QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(TRUE));
    QTest::keyRelease(parent_, Qt::Key_Escape);
    QCOMPARE(differing(), 0);
  }

  // The pattern loses its device after 40 frames, in the middle of a
  // recording: the file is whole up to there and the window knows the
  // camera is gone without another grab.
  void lostCamera() {
    UseCamera("test:lost=40");
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    for (int i = 0; i < 10; ++i) QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
    const double live = MeanLight(win::WidgetOf(h)->grab().toImage());
    const QByteArray file = Path("perdida.avi").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Str(file)), LRESULT(TRUE));
    QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(FALSE));
    const QString avi = QString::fromUtf8(file);
    QCOMPARE(judge::FfmpegErrors(avi), QString());
    const QVector<quint32> counters = judge::Counters(avi);
    QVERIFY(!counters.isEmpty());
    QCOMPARE(counters.first(), 11u);
    QCOMPARE(counters.last(), 40u);
    // The last picture recorded stays, and can still be saved.
    const QByteArray still = Path("última.bmp").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(still)), LRESULT(TRUE));
    QCOMPARE(judge::BitmapCounter(QString::fromUtf8(still)), 40u);
    // The window knows at once, without another grab: the picture left is
    // dimmed as no longer live.
    const double after = MeanLight(win::WidgetOf(h)->grab().toImage());
    QVERIFY2(after < 0.7 * live, qPrintable(QString("light %1 before, %2 after").arg(live).arg(after)));
    // The status says so in full, within the window: nothing cut off.
    QWidget* capture = win::WidgetOf(h);
    TextRecorder drawn(capture->size());
    capture->render(&drawn);
    QString all;
    for (const TextRecorder::Line& line : drawn.lines()) {
      all += line.text;
      QVERIFY2(QRectF(capture->rect()).contains(line.box),
               qPrintable(QString("\"%1\" drawn outside the window").arg(line.text)));
    }
    all.remove(' ');
    QVERIFY2(all.contains("grabacióninterrumpida") && !all.contains(QChar(0x2026)), qPrintable(all));
    // Once lost, every grab fails, and a whole burst does not hang.
    for (int i = 0; i < 101; ++i) QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(FALSE));
  }

  // Why something failed is said in the status line, in Spanish.
  void statusLineSaysWhy_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("says");
    QTest::newRow("save into a missing folder") << "test" << "save" << "Imagen no guardada: la carpeta no existe";
    QTest::newRow("record into a missing folder") << "test" << "record" << "nada grabado: la carpeta no existe";
    QTest::newRow("camera lost while recording") << "test:lost=5" << "record" << "grabación interrumpida: cámara desconectada";
    QTest::newRow("camera in use") << "test:busy" << "connect" << "cámara ocupada";
  }
  void statusLineSaysWhy() {
    QFETCH(QString, camera);
    QFETCH(QString, action);
    QFETCH(QString, says);
    UseCamera(camera.toUtf8().constData());
    const HWND h = NewCaptureWindow();
    const LRESULT connected = SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0);
    QCOMPARE(connected, LRESULT(action == "connect" ? FALSE : TRUE));
    const QByteArray nowhere = Path("no/existe/x").toUtf8();
    const QByteArray file = Path("x.avi").toUtf8();
    if (action == "save") {
      QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(TRUE));
      QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(nowhere)), LRESULT(FALSE));
    } else if (action == "record") {
      const QByteArray& target = camera.contains("lost") ? file : nowhere;
      QCOMPARE(SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Str(target)), LRESULT(TRUE));
      QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(FALSE));
    }
    const QString status = win::WidgetOf(h)->accessibleDescription();
    QVERIFY2(status.contains(says), qPrintable(status));
  }

  // A camera that delivers clearly less than it announced has its real rate
  // told while recording and in the line left after it; one that keeps its
  // word has none. "perdidos" counts no empty slot of the slow one.
  void statusLineTellsTheRealRate_data() {
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("live");   // in some line while recording; empty: "fps" in none
    QTest::addColumn<QString>("after");  // in the line left after it
    QTest::newRow("half the rate") << "test:fps=30,deliver=15,lost=40" << "fotogramas a 15 fps"
                                   << "0 perdidos · cámara a 15 fps";
    QTest::newRow("the full rate") << "test:fps=30,lost=70" << "" << "perdidos";
  }
  void statusLineTellsTheRealRate() {
    QFETCH(QString, camera);
    QFETCH(QString, live);
    QFETCH(QString, after);
    UseCamera(camera.toUtf8().constData());
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    const QByteArray file = Path("rate.avi").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Str(file)), LRESULT(TRUE));
    QStringList lines;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { lines << win::WidgetOf(h)->accessibleDescription(); });
    look.start(100);
    QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(FALSE));  // ended by the lost camera
    look.stop();
    QVERIFY(!lines.isEmpty());
    if (live.isEmpty())
      QVERIFY2(!lines.join('\n').contains("fps"), qPrintable(lines.join('\n')));
    else
      QVERIFY2(lines.join('\n').contains(live), qPrintable(lines.join('\n')));
    const QString status = win::WidgetOf(h)->accessibleDescription();
    QVERIFY2(status.contains(after), qPrintable(status));
    if (live.isEmpty()) QVERIFY2(!status.contains("fps"), qPrintable(status));
  }

  // A camera that streams but never sends a frame, in any format it has:
  // the burst gives up and the status line says why.
  void silentCameraSaysWhy() {
    // Outlives every capture window of the suite, which may still hold it.
    static fake::FakeDevice dev;
    fake::Script s;
    s.formats = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV};
    s.silent_formats = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV};
    dev.Add("/dev/video0", s);
    cap::CameraRequest quick;
    quick.first_frame_limit = std::chrono::milliseconds(100);
    cap::testing::UseDrivers(std::vector<cap::DriverEntry>{
        {"Silent Cam", [&dev, quick] { return cap::ConnectV4l2(dev, "/dev/video0", quick); }}});
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    // The fake answers at once, so bursts go on until the wall clock has
    // passed both formats' limits.
    QElapsedTimer clock;
    clock.start();
    QString status;
    while (clock.elapsed() < 3000 && !status.contains("Sin imagen")) {
      for (int i = 0; i < 101; ++i) SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0);
      status = win::WidgetOf(h)->accessibleDescription();
    }
    QVERIFY2(status.contains("Sin imagen: la cámara no envía imágenes"), qPrintable(status));
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_DISCONNECT, 0, 0), LRESULT(TRUE));
    QCOMPARE(dev.open_fds(), std::size_t(0));
    UseCamera("test");
  }

  // A camera that stops sending without an error, mid-recording: the status
  // line says so within a couple of seconds while its time runs on, and the
  // recording still ends by the user and plays.
  void stalledCameraIsTold() {
    static fake::FakeDevice dev;
    fake::Script s;
    s.deliver_interval = v4l2_fract{1, 30};
    for (int i = 0; i < 15; ++i)
      s.steps.push_back(fake::FrameStep(testsupport::YuyvFill({640, 480}, 90, 128, 128)));
    dev.Add("/dev/video1", s);
    cap::testing::UseDrivers(std::vector<cap::DriverEntry>{
        {"Stalling Cam", [] { return cap::ConnectV4l2(dev, "/dev/video1"); }}});
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(TRUE));
    const QByteArray file = Path("parada.avi").toUtf8();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SET_CAPTURE_FILEA, 0, Str(file)), LRESULT(TRUE));
    QStringList lines;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { lines << win::WidgetOf(h)->accessibleDescription(); });
    look.start(100);
    QTimer::singleShot(3500, parent_, [&] { QTest::keyPress(parent_, Qt::Key_Escape); });
    QCOMPARE(SendMessageA(h, WM_CAP_SEQUENCE, 0, 0), LRESULT(TRUE));
    QTest::keyRelease(parent_, Qt::Key_Escape);
    look.stop();
    const QString all = lines.join('\n');
    QVERIFY2(all.contains("● 00:02 · la cámara no envía imágenes"), qPrintable(all));
    QVERIFY2(all.contains("● 00:03"), qPrintable(all));
    QCOMPARE(judge::FfmpegErrors(QString::fromUtf8(file)), QString());
    QVERIFY(judge::FrameCount(QString::fromUtf8(file)) >= 10);
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_DISCONNECT, 0, 0), LRESULT(TRUE));
    UseCamera("test");
  }

  // The connect fails, and every later message says so instead of crashing.
  void connectFails_data() {
    QTest::addColumn<QString>("camera");
    QTest::newRow("busy") << "test:busy";
    QTest::newRow("no driver") << "none";
  }
  void connectFails() {
    QFETCH(QString, camera);
    UseCamera(camera.toUtf8().constData());
    const HWND h = NewCaptureWindow();
    QCOMPARE(SendMessageA(h, WM_CAP_DRIVER_CONNECT, 0, 0), LRESULT(FALSE));
    QCOMPARE(SendMessageA(h, WM_CAP_GRAB_FRAME, 0, 0), LRESULT(FALSE));
    const QByteArray file = Path("nada.bmp").toLocal8Bit();
    QCOMPARE(SendMessageA(h, WM_CAP_FILE_SAVEDIBA, 0, Str(file)), LRESULT(FALSE));
    QVERIFY(!QFile::exists(Path("nada.bmp")));
  }
};

QTEST_MAIN(TestCaptureFacility)
#include "tst_capture_facility.moc"
