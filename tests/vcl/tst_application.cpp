// The application object: creating forms as the platform does, the report of
// exceptions that escape handlers, the loop, and every way of closing.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "fixture_form.h"

using fixture::Session;
using fixture::TformMenuPrincipal;

namespace {

// A small form of its own description, for what the program's form cannot
// show: a constructor that checks or throws, and a second window.
class TProbeForm : public TForm {
 public:
  // Static, because CreateForm makes the object itself: tests must set the switches before an
  // instance exists and read the results after it. They outlive each form, hence Reset. CreateForm
  // stores the new form's address in this one.
  static inline TProbeForm* reference = nullptr;
  static inline bool sawItselfInConstructor = false;
  static inline bool throwInConstructor = false;
  static inline std::function<void()> onCreate;
  static inline TCloseAction closeAction = caHide;
  static inline int closes = 0;

  explicit TProbeForm(TComponent* Owner) : TForm(Owner) {
    // True only if CreateForm stored the pointer before running the constructor, as handlers that
    // use the global form variable during construction need.
    sawItselfInConstructor = reference == this;
    if (throwInConstructor) throw Exception("no se pudo construir");
  }
  void FormCreate(TObject*) {
    // The check matters: calling an empty std::function throws, and that would show up as a report
    // no test asked for.
    if (onCreate) onCreate();
  }
  void FormClose(TObject*, TCloseAction& a) {
    ++closes;
    a = closeAction;
  }
  // Ties the handler names in kProbeDescription to the methods, so the strings here and there must
  // agree.
  static const TPublishedTable& Published() {
    static const TPublishedTable t =
        TPublish<TProbeForm>().Method("FormCreate", &TProbeForm::FormCreate).Method("FormClose", &TProbeForm::FormClose);
    return t;
  }
  static void Reset() {
    reference = nullptr;
    sawItselfInConstructor = throwInConstructor = false;
    onCreate = nullptr;
    closeAction = caHide;
    closes = 0;
  }
};

// The client size is what referenceIsSetBeforeTheConstructorRuns compares the widget with, so
// change both together.
const char kProbeDescription[] =
    "object probe: TProbeForm\n"
    "  Caption = 'Sonda'\n"
    "  ClientWidth = 120\n"
    "  ClientHeight = 80\n"
    "  OnCreate = FormCreate\n"
    "  OnClose = FormClose\n"
    "end\n";

// A 2x2 icon, red and blue, as an .xpm file declares it.
const char* const kIcon[] = {"2 2 2 1", "r c #FF0000", "b c #0000FF", "rb", "br"};

// Goes to the window rather than to one widget, so Qt picks the receiver by focus and shortcut as
// for a real key. windowHandle() is null until the widget has a native window, so the form needs
// one by now.
void PressOn(TForm* f, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(f->Widget()->windowHandle(), Qt::Key(key), mods);
}

}  // namespace

class TestApplication : public QObject {
  Q_OBJECT
 private slots:
  // QtTest calls this before each test and each data row, so no row sees the switches another one
  // left behind.
  void init() {
    TProbeForm::Reset();
    vcl::RegisterFormDescription("TProbeForm", kProbeDescription);
  }

  void referenceIsSetBeforeTheConstructorRuns() {
    Session s;
    s.app->CreateForm(__classid(TProbeForm), &TProbeForm::reference);
    QVERIFY(TProbeForm::reference);
    QVERIFY2(TProbeForm::sawItselfInConstructor, "the reference was set only after construction");
    QCOMPARE(s.app->MainForm(), TProbeForm::reference);
    QCOMPARE(TProbeForm::reference->Widget()->size(), QSize(120, 80));
  }

  void failedConstructionResetsTheReference() {
    Session s;
    TProbeForm::throwInConstructor = true;
    bool thrown = false;
    try {
      s.app->CreateForm(__classid(TProbeForm), &TProbeForm::reference);
    } catch (Exception& e) {
      thrown = e.Message == "no se pudo construir";
    }
    QVERIFY2(thrown, "the constructor's exception did not come through");
    QVERIFY(TProbeForm::reference == nullptr);
    // The half-built form must leave no trace: neither owned by the application, nor its main
    // form, nor reachable through the caller's pointer.
    QCOMPARE(s.app->ComponentCount(), 0);
    QVERIFY(s.app->MainForm() == nullptr);
  }

  void missingDescriptionIsAnError() {
    Session s;
    struct TUnregistered : TForm {
      using TForm::TForm;
      static const TPublishedTable& Published() {
        static const TPublishedTable t = TPublish<TUnregistered>();
        return t;
      }
    };
    TUnregistered* ref = nullptr;
    try {
      // The class reference is built by hand around a name for which no description was
      // registered. The message must contain that name, so that whoever forgot a description
      // learns which one.
      s.app->CreateForm(TClassRef<TUnregistered>{"TUnregistered"}, &ref);
      QFAIL("created without a description");
    } catch (Exception& e) {
      QVERIFY2(QString::fromStdString(e.Message).contains("TUnregistered"), e.Message.c_str());
    }
    QVERIFY(ref == nullptr);
  }

  void firstFormIsTheMainForm() {
    Session s;
    s.Create();
    TProbeForm* second = nullptr;
    // Creation order alone decides: the program's form came first and stays the main form when a
    // second one arrives.
    s.app->CreateForm(__classid(TProbeForm), &second);
    QCOMPARE(s.app->MainForm(), static_cast<TForm*>(s.form));
    QVERIFY(second && second != s.app->MainForm());
    QCOMPARE(s.app->ComponentCount(), 2);
  }

  void exceptionInOnCreateIsReported_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // An Exception is reported with its message as it stands, a std::exception with what() after a
    // prefix, and anything else, having no text to give, with the prefix alone.
    QTest::newRow("Exception") << 0 << QString::fromUtf8("No hay cámara");
    QTest::newRow("std::exception") << 1 << "Unexpected error: boom";
    QTest::newRow("anything else") << 2 << "Unexpected error";
  }
  void exceptionInOnCreateIsReported() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    Session s;
    TProbeForm::onCreate = [kind] {
      if (kind == 0) throw Exception("No hay cámara");
      if (kind == 1) throw std::runtime_error("boom");
      throw 42;
    };
    // Unlike a throw in the constructor, one in OnCreate does not come out of CreateForm: it is
    // reported once, and the form stays alive as the main form.
    s.app->CreateForm(__classid(TProbeForm), &TProbeForm::reference);
    QVERIFY2(TProbeForm::reference, "the window was not created");
    QCOMPARE(s.app->MainForm(), TProbeForm::reference);
    QCOMPARE(int(s.reports.size()), 1);
    QCOMPARE(QString::fromStdString(s.reports[0].title), "Brovelta");
    QCOMPARE(QString::fromStdString(s.reports[0].message), message);
  }

  // In the real loop: a handler throws, the report is made, and the next
  // key is still handled.
  void exceptionInHandlerIsReportedAndTheLoopGoesOn() {
    Session s;
    TformMenuPrincipal* f = s.Create();
    f->effects["bIniciarCamaraClick"] = [] { throw Exception("Sin dispositivo"); };
    QWidget* w = f->Widget();  // the timers go with the window
    QTimer::singleShot(0, w, [f] { QTest::mouseClick(f->bIniciarCamara->Widget(), Qt::LeftButton); });
    QTimer::singleShot(20, w, [f] { PressOn(f, Qt::Key_I); });
    QTimer::singleShot(40, w, [f] { PressOn(f, Qt::Key_Escape); });
    QTimer::singleShot(5000, w, [&s] { s.app->Terminate(); });  // a stuck loop fails, not hangs
    s.app->Run();
    QCOMPARE(f->Count("bIniciarCamaraClick"), 2);
    QCOMPARE(int(s.reports.size()), 2);
    for (const auto& r : s.reports) {
      QCOMPARE(QString::fromStdString(r.title), "Brovelta");
      QCOMPARE(QString::fromStdString(r.message), "Sin dispositivo");
    }
    QCOMPARE(f->Count("bCerrarClick"), 1);  // Esc after the reports: the loop went on
    QCOMPARE(f->Count("FormClose"), 1);
    QVERIFY(s.app->Terminated());
  }

  void runShowsTheMainFormUntilTerminate() {
    Session s;
    TformMenuPrincipal* f = s.Create();
    bool visible = false;
    QString focus;
    // Started before Run but due only once its loop turns, so it sees the window as Run has shown
    // it. The results go into locals, to be checked after the loop has ended.
    QTimer::singleShot(0, f->Widget(), [&] {
      visible = f->Widget()->isVisible();
      if (QWidget* w = f->Widget()->focusWidget()) focus = w->objectName();
      s.app->Terminate();
    });
    QTimer::singleShot(5000, f->Widget(), [&s] { s.app->Terminate(); });
    s.app->Run();
    QVERIFY(visible);
    // The control that has the focus when the window opens, with no test code having set it.
    QCOMPARE(focus, "bIniciarCamara");
    QVERIFY(s.app->Terminated());
  }

  void terminateBeforeRunDoesNotBlock() {
    Session s;
    s.Create();
    s.app->Terminate();
    s.app->Run();  // returns at once: the test would time out otherwise
    QVERIFY(s.app->Terminated());
  }

  // Every way of closing runs FormClose once and ends the application.
  void closePaths_data() {
    QTest::addColumn<QString>("way");
    for (const char* way : {"button", "letter", "escape", "alt-f4", "close-box", "close-twice", "close-in-onclose",
                            "close-box-after-close"})
      QTest::newRow(way) << way;
  }
  void closePaths() {
    QFETCH(QString, way);
    Session s;
    TformMenuPrincipal* f = s.Create();
    // Keys go by focus, so the window has to be active before any are sent.
    QVERIFY(s.ShowActive());
    // Closes again from inside the close handler. The nested call must be ignored: if it ran
    // FormClose once more, this effect would call itself without end.
    if (way == "close-in-onclose") f->effects["FormClose"] = [f] { f->Close(); };

    // The button, its letter and Escape arrive through bCerrarClick, the close box straight at the
    // widget, and the rest call Close() from code. Each must end in the same single FormClose,
    // even where a second close follows the first.
    if (way == "button") QTest::mouseClick(f->bCerrar->Widget(), Qt::LeftButton);
    else if (way == "letter") PressOn(f, Qt::Key_E);
    else if (way == "escape") PressOn(f, Qt::Key_Escape);
    else if (way == "alt-f4") PressOn(f, Qt::Key_F4, Qt::AltModifier);
    else if (way == "close-box") f->Widget()->close();
    else if (way == "close-twice") f->Close(), f->Close();
    else if (way == "close-in-onclose") f->Close();
    else if (way == "close-box-after-close") f->Close(), f->Widget()->close();

    QCOMPARE(f->Count("FormClose"), 1);
    QVERIFY2(s.app->Terminated(), "closing the main form did not end the application");
    QVERIFY(s.reports.empty());
  }

  void caNoneKeepsTheWindow() {
    Session s;
    TformMenuPrincipal* f = s.Create();
    QVERIFY(s.ShowActive());
    f->closeAction = caNone;
    f->Widget()->close();
    PressOn(f, Qt::Key_Escape);
    // Two tries, the close box and Escape, and both asked FormClose: a refused close must not
    // block the next one.
    QCOMPARE(f->Count("FormClose"), 2);
    QVERIFY(!s.app->Terminated());
    QVERIFY(f->Widget()->isVisible());
    // The same form then closes normally, so refusing earlier leaves nothing stuck.
    f->closeAction = caHide;
    f->Close();
    QVERIFY(s.app->Terminated());
  }

  void otherFormsFollowTheirAction_data() {
    QTest::addColumn<int>("action");
    QTest::newRow("caHide") << int(caHide);
    QTest::newRow("caMinimize") << int(caMinimize);
    QTest::newRow("caFree") << int(caFree);
  }
  void otherFormsFollowTheirAction() {
    QFETCH(int, action);
    Session s;
    s.Create();
    TProbeForm* second = nullptr;
    s.app->CreateForm(__classid(TProbeForm), &second);
    second->Show();
    // A QPointer turns null when its widget is destroyed, which makes the caFree case testable.
    // `second` itself dangles after that and must not be used again.
    QPointer<QWidget> window = second->Widget();
    TProbeForm::closeAction = TCloseAction(action);
    window->close();
    QCOMPARE(TProbeForm::closes, 1);
    QVERIFY2(!s.app->Terminated(), "a secondary form ended the application");
    // Gives queued events a turn before the outcome is checked, so work put off until after
    // close() is done by then.
    QCoreApplication::processEvents();
    switch (action) {
      case caHide: QVERIFY(window && !window->isVisible()); break;
      case caMinimize: QVERIFY(window && window->isMinimized()); break;
      case caFree:
        QVERIFY2(window.isNull(), "caFree left the form alive");
        // Only the main form is left: a freed form must also leave the application's list.
        QCOMPARE(s.app->ComponentCount(), 1);
        break;
    }
  }

  void iconAndVersionFromTheResources() {
    // Icon and version are registered before the Session builds the application and its form, so
    // they are in place whichever step reads them.
    vcl::RegisterIcon("MAINICON", kIcon);
    vcl::RegisterVersion("9.8.7.6");
    Session s;
    TformMenuPrincipal* f = s.Create();
    QCOMPARE(QCoreApplication::applicationVersion(), "9.8.7.6");
    // Asked for at its own 2 x 2 size, so no scaling blends the colours. The first row of kIcon is
    // "rb": red at (0, 0), blue at (1, 0).
    const QImage icon = f->Widget()->windowIcon().pixmap(2, 2).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(icon.size(), QSize(2, 2));
    QCOMPARE(QColor(icon.pixel(0, 0)), QColor(Qt::red));
    QCOMPARE(QColor(icon.pixel(1, 0)), QColor(Qt::blue));
    // The name comes from the Title that Session sets.
    QCOMPARE(QCoreApplication::applicationName(), "Brovelta");
  }
};

// Makes one QApplication for the whole run, inside which the Sessions come and go. The include
// after it is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestApplication)
#include "tst_application.moc"
