// Tips over a small window of buttons, moved over through the window
// system as a pointer would. Timing is checked from when things happened
// (the pointer's event reaching the window, the tip shown, the tip hidden),
// which a slow or busy machine can only make later, never earlier.
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>
#include <memory>
#include <optional>

#include "hints.h"
#include "vcl/vcl.h"

namespace {

using vcl::hints::kHideMs;
using vcl::hints::kPauseMs;

// Generous: these only bound how long a failing run waits.
constexpr int kShowsWithin = 4 * kPauseMs + 1000;
constexpr int kHidesWithin = kHideMs + 3000;
// Qt's coarse timers may fire up to 5 % early; a little more for the clock.
constexpr int AtLeast(int ms) { return ms - ms / 20 - 10; }

QElapsedTimer& Clock() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock;
}

// A button of the layer on `form`, its hint switch the form's unless given.
TButton* Control(TForm* form, const QRect& r, const char* hint, std::optional<bool> showHint = {},
                 bool enabled = true) {
  auto* b = new TButton(form);
  b->Parent = form;
  b->Left = r.x();
  b->Top = r.y();
  b->Width = r.width();
  b->Height = r.height();
  b->Caption = hint;
  b->Hint = hint;
  if (showHint) b->ShowHint = *showHint;
  b->Enabled = enabled;
  return b;
}

// Counts the pointer's events reaching a window, so a move can wait until
// the window system has delivered it (at once offscreen, later on X11).
class PointerEvents : public QObject {
 public:
  int count = 0;
  qint64 at = 0;  // when the last one arrived
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter ||
        e->type() == QEvent::Leave) {
      ++count;
      at = Clock().elapsed();
    }
    return false;
  }
};

// When the tip was last shown and hidden, as the window system was told.
class TipEvents : public QObject {
 public:
  qint64 shown = -1, hidden = -1;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o == vcl::hints::VisibleTip()) shown = Clock().elapsed();
    if (e->type() == QEvent::Hide && o == shown_tip_) hidden = Clock().elapsed();
    if (e->type() == QEvent::Show && o == vcl::hints::VisibleTip()) shown_tip_ = o;
    return false;
  }

 private:
  QObject* shown_tip_ = nullptr;
};

QString TipText() {
  QLabel* tip = vcl::hints::VisibleTip();
  return tip ? tip->text() : QString();
}

}  // namespace

class HintsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void firstTipWaitsStaysAndDoesNotReturn();
  void straightOnShowsAtOnce_data();
  void straightOnShowsAtOnce();
  void runEndsAndNextTipWaits_data();
  void runEndsAndNextTipWaits();
  void noTipWhileNoWindowIsActive();
  void tipIsWhatTheControlSaysNow();
  void qtToolTipsEaten_data();
  void qtToolTipsEaten();

 private:
  // False when the window never heard of the move.
  [[nodiscard]] bool MoveTo(QWidget* w, QPoint at = {}) {
    const int before = events_.count;
    QTest::mouseMove(w, at.isNull() ? w->rect().center() : at);
    return QTest::qWaitFor([&] { return events_.count > before; }, 2000);
  }
  [[nodiscard]] bool MoveTo(TControl* c, QPoint at = {}) { return MoveTo(c->Widget(), at); }
  [[nodiscard]] bool MoveOffWindow() {
    const int before = events_.count;
    QCursor::setPos(window_->geometry().bottomRight() + QPoint(50, 50));
    return QTest::qWaitFor([&] { return events_.count > before; }, 2000);
  }
  // The tip on screen came no earlier than the pause after the pointer's
  // last move.
  bool TipWaited() const { return tips_.shown >= 0 && tips_.shown - events_.at >= AtLeast(kPauseMs); }
  // Moves onto A and waits for its tip.
  void ShowFirstTip() {
    QVERIFY(MoveTo(a_));
    QTRY_VERIFY_WITH_TIMEOUT(vcl::hints::VisibleTip(), kShowsWithin);
  }

  std::unique_ptr<TForm> form_;
  QWidget* window_ = nullptr;  // the form's
  TButton *a_, *b_, *noShow_, *disabled_, *apart_;
  PointerEvents events_;
  TipEvents tips_;
};

void HintsTest::initTestCase() {
  qApp->installEventFilter(&tips_);
  vcl::InstallHints(qApp);
  vcl::InstallHints(qApp);  // a second call must not double the tips' filter
}

void HintsTest::init() {
  form_ = std::make_unique<TForm>(nullptr);
  window_ = form_->Widget();
  form_->ClientWidth = 400;
  form_->ClientHeight = 200;
  form_->Left = 100;
  form_->Top = 100;
  form_->ShowHint = true;
  a_ = Control(form_.get(), {10, 10, 80, 25}, "Uno|Texto largo de la barra de estado");
  b_ = Control(form_.get(), {90, 10, 80, 25}, "Dos");  // touches A
  noShow_ = Control(form_.get(), {200, 10, 80, 25}, "Tres", false);
  disabled_ = Control(form_.get(), {290, 10, 80, 25}, "Cuatro", {}, false);
  apart_ = Control(form_.get(), {10, 100, 80, 25}, "Cinco");
  form_->Show();
  QVERIFY(QTest::qWaitForWindowActive(window_));
  window_->windowHandle()->installEventFilter(&events_);
  QCursor::setPos(0, 0);  // off the window
  QTest::qWait(20);
}

void HintsTest::cleanup() {
  form_.reset();
  window_ = nullptr;
  QTRY_VERIFY(!vcl::hints::VisibleTip());
}

void HintsTest::firstTipWaitsStaysAndDoesNotReturn() {
  QVERIFY(MoveTo(a_));
  QTRY_VERIFY_WITH_TIMEOUT(vcl::hints::VisibleTip(), kShowsWithin);
  QVERIFY2(TipWaited(), qPrintable(QString("a tip showed %1 ms after the pointer rested, before any had shown")
                                       .arg(tips_.shown - events_.at)));

  QLabel* tip = vcl::hints::VisibleTip();
  QCOMPARE(tip->text(), QString("Uno"));  // the short part only
  const QPoint pointer = QCursor::pos();
  QVERIFY2(!tip->geometry().contains(pointer) && tip->y() > pointer.y() &&
               tip->y() - pointer.y() < 40 && qAbs(tip->x() - pointer.x()) < 40,
           "the tip is not just below the pointer");
  const QImage look = tip->grab().toImage();
  QCOMPARE(look.pixelColor(1, 1), QApplication::palette().color(QPalette::ToolTipBase));

  QTRY_VERIFY_WITH_TIMEOUT(!vcl::hints::VisibleTip(), kHidesWithin);
  QVERIFY2(tips_.hidden - tips_.shown >= AtLeast(kHideMs),
           qPrintable(QString("the tip went after %1 ms").arg(tips_.hidden - tips_.shown)));

  // Resting on, and moving about within, the same control: not again.
  QVERIFY(MoveTo(a_, {20, 5}));
  QTest::qWait(kPauseMs + 700);
  QVERIFY2(!vcl::hints::VisibleTip(), "the tip came back while the pointer stayed on it");
}

void HintsTest::straightOnShowsAtOnce_data() {
  QTest::addColumn<bool>("afterFirstHid");
  QTest::newRow("first still shown") << false;
  QTest::newRow("first already gone") << true;
}

void HintsTest::straightOnShowsAtOnce() {
  QFETCH(bool, afterFirstHid);
  ShowFirstTip();
  if (afterFirstHid) QTRY_VERIFY_WITH_TIMEOUT(!vcl::hints::VisibleTip(), kHidesWithin);

  QVERIFY(MoveTo(b_));
  QCOMPARE(TipText(), QString("Dos"));
  QVERIFY(MoveTo(a_));
  QCOMPARE(TipText(), QString("Uno"));
}

void HintsTest::runEndsAndNextTipWaits_data() {
  QTest::addColumn<QString>("ender");
  QTest::newRow("key") << "key";
  QTest::newRow("mouse button") << "button";
  QTest::newRow("wheel") << "wheel";
  QTest::newRow("place without a control") << "background";
  QTest::newRow("control not showing hints") << "noShowHint";
  QTest::newRow("disabled control") << "disabled";
  QTest::newRow("off the window") << "outside";
}

void HintsTest::runEndsAndNextTipWaits() {
  QFETCH(QString, ender);
  ShowFirstTip();

  QWidget* a = a_->Widget();
  const QPoint onA = a->mapTo(window_, a->rect().center());
  bool pointerStaysOnA = true;
  if (ender == "key") {
    QTest::keyClick(window_->windowHandle(), Qt::Key_Control);
  } else if (ender == "button") {
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, onA);
  } else if (ender == "wheel") {
    QWheelEvent wheel(QPointF(a->rect().center()), QPointF(QCursor::pos()), {}, {0, -120},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(a, &wheel);
  } else {
    pointerStaysOnA = false;
    if (ender == "background") QVERIFY(MoveTo(window_, {200, 150}));
    if (ender == "noShowHint") QVERIFY(MoveTo(noShow_));
    if (ender == "disabled") QVERIFY(MoveTo(disabled_));
    if (ender == "outside") QVERIFY(MoveOffWindow());
  }
  QVERIFY2(!vcl::hints::VisibleTip(), "the tip outlived what ends it");
  if (pointerStaysOnA) {
    QVERIFY(MoveTo(a_, {20, 5}));  // the hand moves on a little, still over A
    QTest::qWait(kPauseMs + 500);
    QVERIFY2(!vcl::hints::VisibleTip(), "the tip came back while the pointer stayed on it");
  }

  // The run is over: the next control's tip waits the full pause again.
  QVERIFY(MoveTo(apart_));
  QTRY_COMPARE_WITH_TIMEOUT(TipText(), QString("Cinco"), kShowsWithin);
  QVERIFY2(TipWaited(), qPrintable(QString("the next tip showed %1 ms after the pointer rested, after the run had ended")
                                       .arg(tips_.shown - events_.at)));
}

void HintsTest::noTipWhileNoWindowIsActive() {
  // Another program's window in front: one the widget layer knows nothing of.
  QWindow other;
  other.setGeometry(700, 500, 50, 50);
  other.show();
  other.requestActivate();
  QTRY_VERIFY(other.isActive());
  QVERIFY(!QApplication::activeWindow());
  QVERIFY(MoveTo(a_));
  QTest::qWait(kPauseMs + 700);
  QVERIFY2(!vcl::hints::VisibleTip(), "a tip showed while another program was in front");

  // Back in front, the same rest brings it.
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_));
  QVERIFY(MoveTo(window_, {200, 150}));
  QVERIFY(MoveTo(a_));
  QTRY_COMPARE_WITH_TIMEOUT(TipText(), QString("Uno"), kShowsWithin);
}

void HintsTest::tipIsWhatTheControlSaysNow() {
  // Changed after the controls were made, through the layer: A follows the
  // form's switch and takes its new hint.
  form_->ShowHint = false;
  QVERIFY(MoveTo(a_));
  QTest::qWait(kPauseMs + 700);
  QVERIFY2(!vcl::hints::VisibleTip(), "a tip showed after the form's ShowHint was turned off");

  form_->ShowHint = true;
  a_->Hint = "Nuevo|Otro texto largo";
  QVERIFY(MoveTo(window_, {200, 150}));
  QVERIFY(MoveTo(a_));
  QTRY_COMPARE_WITH_TIMEOUT(TipText(), QString("Nuevo"), kShowsWithin);
}

void HintsTest::qtToolTipsEaten_data() {
  QTest::addColumn<bool>("layerControl");
  QTest::newRow("control of the layer: eaten") << true;
  QTest::newRow("foreign widget: Qt's tip as usual") << false;
}

void HintsTest::qtToolTipsEaten() {
  QFETCH(bool, layerControl);
  QWidget* target = a_->Widget();
  if (!layerControl) {
    target = new QPushButton("Qt", window_);
    target->setGeometry(200, 100, 80, 25);
    target->show();
  }
  // A tool tip set by someone else, asked for as Qt asks after its delay.
  target->setToolTip("Consejo de Qt");
  const QPoint at = target->rect().center();
  QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &help);
  QCoreApplication::processEvents();
  QCOMPARE(QToolTip::isVisible(), !layerControl);
  QToolTip::hideText();
}

QTEST_MAIN(HintsTest)
#include "tst_hints.moc"
