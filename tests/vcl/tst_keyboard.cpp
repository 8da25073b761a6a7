// The form's keyboard as a table: key and modifiers, where the focus is and
// which buttons are enabled, against the handler that ran and where the
// focus went. Keys go in through the window, as the platform delivers them.
#include <QApplication>
#include <QtTest>

#include "fixture_form.h"

using fixture::Session;
using fixture::TformMenuPrincipal;

namespace {

// The buttons' states: as loaded, or with the camera started.
void SetState(TformMenuPrincipal* f, const QString& state) {
  if (state != "started") return;
  f->bIniciarCamara->Enabled = false;
  for (TButton* b : {f->bDetener, f->bCapturarFrame, f->bGuardarImagen, f->bGuardarVideo}) b->Enabled = true;
}

QString FocusName(TForm* form) {
  QWidget* focus = form->Widget()->focusWidget();
  if (!focus || focus == form->Widget()) return "";
  return focus->objectName().isEmpty() ? QString("<%1>").arg(focus->metaObject()->className()) : focus->objectName();
}

void Focus(TForm* form, const QString& name) {
  QWidget* w = name.isEmpty() ? form->Widget() : form->Widget()->findChild<QWidget*>(name);
  QVERIFY2(w, qPrintable("no control " + name));
  w->setFocus(Qt::OtherFocusReason);
  QCOMPARE(FocusName(form), name);
}

void Press(TForm* form, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(form->Widget()->windowHandle(), Qt::Key(key), mods);
}

}  // namespace

class TestKeyboard : public QObject {
  Q_OBJECT
 private slots:
  void keys_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("focus");  // "" = the window itself
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("ran");         // the handler, "" for none
    QTest::addColumn<QString>("focusAfter");  // "" = the window itself

    const int none = Qt::NoModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    auto row = [](const char* name, const char* state, const char* focus, int key, int mods, const char* ran,
                  const char* after) {
      QTest::newRow(name) << state << focus << key << mods << ran << after;
    };
    // Accelerator letters: alone or with Alt, either case, from any focus.
    row("i", "start", "bIniciarCamara", Qt::Key_I, none, "bIniciarCamaraClick", "bIniciarCamara");
    row("I (shift)", "start", "bCerrar", Qt::Key_I, shift, "bIniciarCamaraClick", "bCerrar");
    row("Alt+I", "start", "bIniciarCamara", Qt::Key_I, alt, "bIniciarCamaraClick", "bIniciarCamara");
    row("Alt+Shift+E", "start", "bIniciarCamara", Qt::Key_E, alt | shift, "bCerrarClick", "bIniciarCamara");
    row("e from the panel", "start", "pImagen", Qt::Key_E, none, "bCerrarClick", "pImagen");
    row("e from the window", "start", "", Qt::Key_E, none, "bCerrarClick", "");
    row("Ctrl+I does nothing", "start", "bIniciarCamara", Qt::Key_I, ctrl, "", "bIniciarCamara");
    row("c while disabled", "start", "bIniciarCamara", Qt::Key_C, none, "", "bIniciarCamara");
    row("g while disabled", "start", "bIniciarCamara", Qt::Key_G, none, "", "bIniciarCamara");
    row("c started", "started", "bCerrar", Qt::Key_C, none, "bCapturarFrameClick", "bCerrar");
    row("G started", "started", "bCerrar", Qt::Key_G, shift, "bGuardarImagenClick", "bCerrar");
    row("Alt+U started", "started", "bCerrar", Qt::Key_U, alt, "bGuardarVideoClick", "bCerrar");
    row("d started", "started", "StaticText1", Qt::Key_D, none, "bDetenerClick", "StaticText1");
    row("i started (disabled)", "started", "bCerrar", Qt::Key_I, none, "", "bCerrar");
    row("letter of no button", "start", "bCerrar", Qt::Key_X, none, "", "bCerrar");
    // Esc: the Cancel button, only without modifiers.
    row("Esc", "start", "bIniciarCamara", Qt::Key_Escape, none, "bCerrarClick", "bIniciarCamara");
    row("Esc from the window", "start", "", Qt::Key_Escape, none, "bCerrarClick", "");
    row("Shift+Esc", "start", "bIniciarCamara", Qt::Key_Escape, shift, "", "bIniciarCamara");
    row("Ctrl+Esc", "start", "bIniciarCamara", Qt::Key_Escape, ctrl, "", "bIniciarCamara");
    row("Alt+Esc", "start", "bIniciarCamara", Qt::Key_Escape, alt, "", "bIniciarCamara");
    // Enter: the focused button; no default button.
    row("Enter", "start", "bIniciarCamara", Qt::Key_Return, none, "bIniciarCamaraClick", "bIniciarCamara");
    row("keypad Enter", "started", "bDetener", Qt::Key_Enter, Qt::KeypadModifier, "bDetenerClick", "bDetener");
    row("Shift+Enter", "start", "bIniciarCamara", Qt::Key_Return, shift, "", "bIniciarCamara");
    row("Enter on the panel", "start", "pImagen", Qt::Key_Return, none, "", "pImagen");
    row("Enter on the window", "start", "", Qt::Key_Return, none, "", "");
    // Space: the focused button.
    row("Space", "start", "bCerrar", Qt::Key_Space, none, "bCerrarClick", "bCerrar");
    row("Alt+Space is the system menu's", "start", "bCerrar", Qt::Key_Space, alt, "", "bCerrar");
    row("Space on the note", "start", "StaticText1", Qt::Key_Space, none, "", "StaticText1");
    row("Space on the window", "start", "", Qt::Key_Space, none, "", "");
    // Tab: enabled buttons in tab order (0,1,4,5,6,7), wrapping.
    row("Tab at start", "start", "bIniciarCamara", Qt::Key_Tab, none, "", "bCerrar");
    row("Tab wraps", "start", "bCerrar", Qt::Key_Tab, none, "", "bIniciarCamara");
    row("Shift+Tab wraps", "start", "bIniciarCamara", Qt::Key_Backtab, shift, "", "bCerrar");
    row("Tab started 0 to 4", "started", "bGuardarImagen", Qt::Key_Tab, none, "", "bGuardarVideo");
    row("Tab started 4 to 5", "started", "bGuardarVideo", Qt::Key_Tab, none, "", "bDetener");
    row("Shift+Tab started 0 to 7", "started", "bGuardarImagen", Qt::Key_Tab, shift, "", "bCerrar");
    row("Tab from the panel", "started", "pImagen", Qt::Key_Tab, none, "", "bGuardarVideo");
    row("Tab from the window", "started", "", Qt::Key_Tab, none, "", "bGuardarImagen");
    row("Shift+Tab from the window", "started", "", Qt::Key_Backtab, shift, "", "bCerrar");
    row("Ctrl+Tab does nothing", "start", "bIniciarCamara", Qt::Key_Tab, ctrl, "", "bIniciarCamara");
    // Arrows: every enabled control in tab order, panel and note included.
    row("Right to the panel", "start", "bIniciarCamara", Qt::Key_Right, none, "", "pImagen");
    row("Down to the note", "start", "pImagen", Qt::Key_Down, none, "", "StaticText1");
    row("Right past disabled", "start", "StaticText1", Qt::Key_Right, none, "", "bCerrar");
    row("Right wraps", "start", "bCerrar", Qt::Key_Right, none, "", "bIniciarCamara");
    row("Left wraps back", "start", "bIniciarCamara", Qt::Key_Left, none, "", "bCerrar");
    row("Up", "start", "pImagen", Qt::Key_Up, none, "", "bIniciarCamara");
    row("Left started to 0", "started", "pImagen", Qt::Key_Left, none, "", "bGuardarImagen");
    row("Arrow on the window", "start", "", Qt::Key_Right, none, "", "");
    row("Alt+Right does nothing", "start", "bIniciarCamara", Qt::Key_Right, alt, "", "bIniciarCamara");
  }
  void keys() {
    QFETCH(QString, state);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, ran);
    QFETCH(QString, focusAfter);

    Session s;
    TformMenuPrincipal* f = s.Create();
    // Recorded only: closing is tested apart.
    f->bCerrar->OnClick = [f](TObject*) { f->Ran("bCerrarClick"); };
    QVERIFY(s.ShowActive());
    SetState(f, state);
    Focus(f, focus);
    f->calls.clear();

    Press(f, key, Qt::KeyboardModifiers(mods));
    QCOMPARE(QString::fromStdString(f->calls.empty() ? "" : f->calls.back()), ran);
    QVERIFY2(f->calls.size() <= 1, "a key ran more than one handler");
    QCOMPARE(FocusName(f), focusAfter);
    QVERIFY2(s.reports.empty(), s.reports.empty() ? "" : s.reports[0].message.c_str());
  }

  void arrowsWalkTheWholeOrder() {
    Session s;
    TformMenuPrincipal* f = s.Create();
    QVERIFY(s.ShowActive());
    QCOMPARE(FocusName(f), "bIniciarCamara");  // tab order 0 is disabled
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
      Press(f, Qt::Key_Right);
      seen << FocusName(f);
    }
    QCOMPARE(seen, QStringList({"pImagen", "StaticText1", "bCerrar"}));
  }

  // A handler that disables the focused button leaves the focus on the
  // window: only Tab, a click or a new activation give it to a button.
  void focusGoesToTheWindow() {
    Session s;
    TformMenuPrincipal* f = s.Create();
    f->effects["bIniciarCamaraClick"] = [f] { SetState(f, "started"); };
    f->effects["bDetenerClick"] = [f] {
      for (TButton* b : {f->bDetener, f->bCapturarFrame, f->bGuardarImagen, f->bGuardarVideo}) b->Enabled = false;
      f->bIniciarCamara->Enabled = true;
    };
    QVERIFY(s.ShowActive());
    Press(f, Qt::Key_Return);
    QCOMPARE(f->Count("bIniciarCamaraClick"), 1);
    QCOMPARE(FocusName(f), "");
    QCOMPARE(QApplication::focusWidget(), f->Widget());

    for (int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Right, Qt::Key_Down, Qt::Key_Left}) {
      Press(f, key);
      QCOMPARE(FocusName(f), "");
    }
    QCOMPARE(int(f->calls.size()), 2);  // FormCreate, the one click
    Press(f, Qt::Key_C);                // accelerators work throughout
    QCOMPARE(f->Count("bCapturarFrameClick"), 1);

    Press(f, Qt::Key_Tab);
    QCOMPARE(FocusName(f), "bGuardarImagen");
    Press(f, Qt::Key_D);  // stop by letter: the focused bGuardarImagen is disabled
    QCOMPARE(FocusName(f), "");
    Press(f, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(FocusName(f), "bCerrar");

    // Off the window and back: the first enabled button.
    f->bCerrar->Enabled = false;
    QCOMPARE(FocusName(f), "");
    f->bCerrar->Enabled = true;
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QApplication::setActiveWindow(f->Widget());
    QVERIFY(QTest::qWaitForWindowActive(f->Widget()));
    QCOMPARE(FocusName(f), "bIniciarCamara");

    // A click gives the focus to the button clicked.
    f->bIniciarCamara->Widget()->setFocus();
    Press(f, Qt::Key_Space);
    QCOMPARE(FocusName(f), "");
    QTest::mouseClick(f->bCerrar->Widget(), Qt::LeftButton);
    QCOMPARE(FocusName(f), "bCerrar");
    QVERIFY(s.reports.empty());
  }

  // What the capture facility lays over the panel never takes part.
  void foreignChildrenAreNotInTheOrder() {
    Session s;
    TformMenuPrincipal* f = s.Create();
    auto* overlay = new QWidget(f->Widget());
    overlay->setObjectName("overlay");
    overlay->setFocusPolicy(Qt::NoFocus);
    overlay->setGeometry(f->pImagen->Widget()->geometry());
    overlay->show();
    QVERIFY(s.ShowActive());
    QStringList seen;
    for (int i = 0; i < 6; ++i) {
      Press(f, Qt::Key_Right);
      seen << FocusName(f);
    }
    QCOMPARE(seen, QStringList({"pImagen", "StaticText1", "bCerrar", "bIniciarCamara", "pImagen", "StaticText1"}));
    for (int i = 0; i < 3; ++i) {
      Press(f, Qt::Key_Tab);
      QVERIFY(FocusName(f) != "overlay");
    }
    // Even a child that does take focus is outside the form's order: keys
    // on it still follow the form's rules.
    overlay->setFocusPolicy(Qt::StrongFocus);
    overlay->setFocus();
    Press(f, Qt::Key_E);
    QCOMPARE(f->Count("bCerrarClick"), 1);
  }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
