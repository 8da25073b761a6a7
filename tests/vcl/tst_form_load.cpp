// The program's stored description loaded into a form: every control, every
// binding, the window's style, and each kind of broken description.
#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "fixture_form.h"
#include "vcl/qt/form_font.h"
#include "vcl/qt/panel_widget.h"
#include "vcl/qt/vcl_internal.h"

using fixture::Session;
using fixture::TformMenuPrincipal;

namespace {

TControl* ControlNamed(TForm* form, const QString& name) {
  for (int i = 0; i < form->ComponentCount(); ++i)
    if (QString::fromStdString(form->Components(i)->Name) == name) return dynamic_cast<TControl*>(form->Components(i));
  return nullptr;
}

QString Replaced(const QString& text, const QString& from, const QString& to) {
  if (!text.contains(from)) qFatal("fixture text lacks %s", qPrintable(from));
  QString out = text;
  out.replace(out.indexOf(from), from.size(), to);
  return out;
}

// Runs `seen` when `widget` is first painted.
class FirstPaint : public QObject {
 public:
  FirstPaint(QWidget* widget, std::function<void()> seen) : seen_(std::move(seen)) { widget->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && seen_) std::exchange(seen_, nullptr)();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> seen_;
};

int LineOf(const QString& text, const QString& marker) { return text.left(text.indexOf(marker)).count('\n') + 1; }

}  // namespace

class TestFormLoad : public QObject {
  Q_OBJECT
 private slots:
  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("widgetClass");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("tabOrder");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("showHint");
    QTest::addColumn<QString>("handler");  // what OnClick runs

    auto u = [](const char* s) { return QString::fromUtf8(s); };
    QTest::newRow("bIniciarCamara") << "bIniciarCamara" << "QPushButton" << QRect(13, 8, 90, 25)
                                    << u("&Iniciar cámara") << true << 1 << u("Inicia la cámara") << true
                                    << "bIniciarCamaraClick";
    QTest::newRow("pImagen") << "pImagen" << "vcl::PanelWidget" << QRect(12, 35, 353, 289) << "" << true << 2 << ""
                             << false << "";
    QTest::newRow("StaticText1") << "StaticText1" << "QLabel" << QRect(12, 362, 353, 26)
                                 << u("Nota: para que esta aplicación funcione correctamente, es necesario tener "
                                      "instalado: Microsoft Video for Windows SDK (AVICAP32.DLL)")
                                 << true << 3 << "" << false << "";
    QTest::newRow("bGuardarImagen") << "bGuardarImagen" << "QPushButton" << QRect(13, 327, 138, 25)
                                    << "&Guardar imagen actual" << false << 0
                                    << "Guarda la imagen capturada en un fichero" << true << "bGuardarImagenClick";
    QTest::newRow("bGuardarVideo") << "bGuardarVideo" << "QPushButton" << QRect(227, 327, 138, 25)
                                   << "G&uardar video" << false << 4 << "Guarda el video capturado" << true
                                   << "bGuardarVideoClick";
    QTest::newRow("bDetener") << "bDetener" << "QPushButton" << QRect(204, 8, 79, 25) << "&Detener" << false << 5
                              << "" << false << "bDetenerClick";
    // A hint, but ShowHint comes from the form, which shows none.
    QTest::newRow("bCapturarFrame") << "bCapturarFrame" << "QPushButton" << QRect(106, 8, 95, 25)
                                    << "&Capturar frame" << false << 6
                                    << "Captura el video actual durante 5 segundos" << false << "bCapturarFrameClick";
    QTest::newRow("bCerrar") << "bCerrar" << "QPushButton" << QRect(325, 8, 40, 25) << "C&errar" << true << 7
                             << u("Cierra esta aplicación") << true << "bCerrarClick";
  }
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, widgetClass);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(int, tabOrder);
    QFETCH(QString, hint);
    QFETCH(bool, showHint);
    QFETCH(QString, handler);

    Session s;
    TformMenuPrincipal* form = s.Create();
    QVERIFY(form);
    TControl* c = ControlNamed(form, name);
    QVERIFY2(c, qPrintable(name + " not created"));
    QWidget* w = c->Widget();
    if (widgetClass == "vcl::PanelWidget") QVERIFY(dynamic_cast<vcl::PanelWidget*>(w));
    else QVERIFY2(w->inherits(qPrintable(widgetClass)), w->metaObject()->className());
    QCOMPARE(w->parentWidget(), form->Widget());
    QCOMPARE(w->geometry(), place);
    QCOMPARE(QString::fromStdString(c->Caption), caption);
    QCOMPARE(bool(c->Enabled), enabled);
    QCOMPARE(w->isEnabled(), enabled);
    QCOMPARE(c->TabOrder, tabOrder);
    QCOMPARE(QString::fromStdString(c->Hint), hint);
    QCOMPARE(bool(c->ShowHint), showHint);

    if (auto* b = qobject_cast<QPushButton*>(w)) {
      QCOMPARE(b->text(), caption);
      QVERIFY2(b->shortcut().isEmpty(), qPrintable("Qt's own mnemonic left: " + b->shortcut().toString()));
      QCOMPARE(static_cast<TButton*>(c)->Cancel, name == "bCerrar");
      static_cast<TButton*>(c)->Click();
      QCOMPARE(form->Count(handler.toStdString()), 1);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      QCOMPARE(l->text(), caption);
      QVERIFY(l->wordWrap());
      QCOMPARE(l->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
      QVERIFY2(l->heightForWidth(place.width()) > QFontMetrics(l->font()).height(),
               "the note does not wrap onto two lines in its width");
    } else {
      auto* p = static_cast<vcl::PanelWidget*>(w);
      QCOMPARE(p->frameShape(), QFrame::Panel);
      QCOMPARE(p->frameShadow(), QFrame::Raised);
      QCOMPARE(p->lineWidth(), 1);
      QVERIFY(!p->singleBorder());
      QCOMPARE(p->inner(), vcl::Bevel::None);
      QCOMPARE(p->palette().color(QPalette::Window), p->palette().color(QPalette::Button));
    }
  }

  void bindsFieldsAndFormEvents() {
    Session s;
    TformMenuPrincipal* form = s.Create();
    QVERIFY(form->dlGuardar);
    QCOMPARE(QString::fromStdString(form->dlGuardar->Name), "dlGuardar");
    QCOMPARE(form->pImagen, static_cast<TPanel*>(ControlNamed(form, "pImagen")));
    QCOMPARE(form->Count("FormCreate"), 1);  // OnCreate, once, at creation
    QVERIFY(form->OnClose);
    TCloseAction a = caHide;
    form->OnClose(form, a);
    QCOMPARE(form->Count("FormClose"), 1);
  }

  void window() {
    Session s;
    TformMenuPrincipal* form = s.Create();
    QWidget* w = form->Widget();
    QVERIFY2(!w->isVisible(), "forms are created hidden");
    QCOMPARE(w->windowTitle(), "Brovelta");
    QCOMPARE(w->objectName(), QString::fromStdString(form->Name));  // for tools that find windows by name
    QVERIFY(!w->objectName().isEmpty());
    QCOMPARE(w->size(), QSize(379, 399));
    QCOMPARE(w->pos(), QPoint(267, 113));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    const Qt::WindowFlags f = w->windowFlags();
    QVERIFY(f & Qt::WindowMinimizeButtonHint);
    QVERIFY(f & Qt::WindowSystemMenuHint);
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QVERIFY2(!(f & Qt::WindowMaximizeButtonHint), "maximise offered on a fixed window");
    QCOMPARE(w->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    QVERIFY(w->autoFillBackground());
    QCOMPARE(w->font().pixelSize(), 11);
    QVERIFY2(form->Handle != 0 && IsWindow(form->Handle), "the form has no handle");
  }

  // The family is looked up only once the window is shown: the first paint
  // of a caption must already have it.
  void fontAtFirstPaint() {
    if (!QFile::exists("/usr/share/wine/fonts/ms_sans_serif.ttf")) QSKIP("Wine's fonts are not installed");
    Session s;
    TformMenuPrincipal* form = s.Create();
    QWidget* button = form->bIniciarCamara->Widget();
    QString painted;
    FirstPaint spy(button, [&] { painted = QFontInfo(button->font()).family(); });
    form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
    QTRY_VERIFY(!painted.isEmpty());
    QCOMPARE(painted, "MS Sans Serif");
    QCOMPARE(button->size(), QSize(90, 25));  // the description's, not fitted to the text
  }

  void accessibility() {
    Session s;
    TformMenuPrincipal* form = s.Create();
    auto check = [](TButton* b, const QString& name, bool disabled) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b->Widget());
      QVERIFY(a);
      QCOMPARE(a->text(QAccessible::Name), name);
      QCOMPARE(bool(a->state().disabled), disabled);
    };
    check(form->bIniciarCamara, QString::fromUtf8("Iniciar cámara"), false);
    check(form->bCerrar, "Cerrar", false);
    check(form->bGuardarVideo, "Guardar video", true);
    form->bGuardarVideo->Enabled = true;
    form->bIniciarCamara->Enabled = false;
    check(form->bGuardarVideo, "Guardar video", false);
    check(form->bIniciarCamara, QString::fromUtf8("Iniciar cámara"), true);
  }

  // What each control's tip says (empty: none) as the form's ShowHint, the
  // control's own switch and its hint change: what the tips ask for.
  void hintsFollowTheForm() {
    Session s;
    TformMenuPrincipal* form = s.Create();
    auto tip = [](TControl* c) { return QString::fromStdString(c->Impl().TipText()); };
    const QString cerrar = QString::fromUtf8("Cierra esta aplicación");
    TButton* frame = form->bCapturarFrame;  // follows the form, which shows none
    QCOMPARE(tip(frame), "");
    form->ShowHint = true;
    QVERIFY(bool(frame->ShowHint));
    QCOMPARE(tip(frame), "Captura el video actual durante 5 segundos");
    QCOMPARE(tip(form->bCerrar), cerrar);
    form->bCerrar->ShowHint = false;  // its own from now on
    form->ShowHint = false;
    QCOMPARE(tip(frame), "");
    form->ShowHint = true;
    QCOMPARE(tip(form->bCerrar), "");
    form->bCerrar->ParentShowHint = true;  // the form's again
    QCOMPARE(tip(form->bCerrar), cerrar);
    frame->Hint = "Captura|Captura 101 cuadros seguidos";
    QCOMPARE(tip(frame), "Captura");  // the short part
  }

  void brokenDescriptions_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("lineOf");  // the line the message must name
    QTest::addColumn<QString>("fragment");

    QTest::newRow("unknown property") << "    Cancel = True" << "    Cancle = True" << "Cancle" << "no property 'Cancle'";
    QTest::newRow("unknown class") << "StaticText1: TStaticText" << "StaticText1: TStaticLabel" << "TStaticLabel"
                                   << "unknown class TStaticLabel";
    QTest::newRow("missing Width") << "    Width = 40\n" << "" << "object bCerrar" << "has no Width";
    QTest::newRow("missing Left") << "    Left = 12\n    Top = 35" << "    Top = 35" << "object pImagen"
                                  << "has no Left";
    QTest::newRow("handler not published") << "OnClick = bDetenerClick" << "OnClick = bDetenerClik"
                                           << "bDetenerClik" << "does not publish";
    QTest::newRow("close handler on a click") << "OnClick = bCerrarClick" << "OnClick = FormClose"
                                              << "OnClick = FormClose" << "does not fit OnClick";
    QTest::newRow("click handler on close") << "OnClose = FormClose" << "OnClose = FormCreate"
                                            << "OnClose = FormCreate" << "does not fit OnClose";
    QTest::newRow("field not published") << "object bDetener: TButton" << "object bParar: TButton" << "bParar"
                                         << "publishes no field 'bParar'";
    QTest::newRow("field of another class") << "object pImagen: TPanel" << "object pImagen: TStaticText"
                                            << "object pImagen" << "cannot hold a TStaticText";
    QTest::newRow("published field left out") << "  object dlGuardar: TSaveDialog\n  end\n" << ""
                                              << "object formMenuPrincipal" << "no component of that name";
    QTest::newRow("string for a number") << "    Left = 13\n    Top = 8" << "    Left = '13'\n    Top = 8"
                                         << "'13'" << "wants a number";
    QTest::newRow("unknown enumerator") << "BorderStyle = bsSingle" << "BorderStyle = bsThin" << "bsThin"
                                        << "not a value of BorderStyle";
    QTest::newRow("unknown set member") << "[biSystemMenu, biMinimize]" << "[biSystemMenu, biMinimise]"
                                        << "biMinimise" << "not a member of BorderIcons";
    QTest::newRow("syntax error") << "Caption = 'Brovelta'" << "Caption = 'Brovelta" << "'Brovelta"
                                  << "not closed";
    QTest::newRow("description of another class") << "formMenuPrincipal: TformMenuPrincipal"
                                                   << "formMenuPrincipal: TformOtro" << "TformOtro"
                                                   << "not of TformMenuPrincipal";
    QTest::newRow("two components of one name") << "object bCerrar: TButton" << "object bDetener: TButton"
                                                 << "object bDetener: TButton\n    Left = 325"
                                                 << "second component named";
    QTest::newRow("component inside a control") << "    TabOrder = 2\n  end" << "    TabOrder = 2\n    object x: TButton\n    end\n  end"
                                                << "object x" << "cannot hold components";
    QTest::newRow("unknown form property") << "  PixelsPerInch = 96" << "  PixelsPerInch = 96\n  Scrolled = True"
                                           << "Scrolled" << "no property 'Scrolled'";
  }
  void brokenDescriptions() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, lineOf);
    QFETCH(QString, fragment);
    const QString text = Replaced(QString::fromStdString(fixture::ProgramDescription()), from, to);
    const int line = LineOf(text, lineOf);

    Session s(text.toStdString());
    try {
      s.Create();
      QFAIL("the broken description loaded");
    } catch (Exception& e) {
      const QString message = QString::fromStdString(e.Message);
      QVERIFY2(message.contains(QString("line %1:").arg(line)) && message.contains(fragment),
               qPrintable(QString("expected line %1 and '%2' in: %3").arg(line).arg(fragment, message)));
    }
    QVERIFY2(s.form == nullptr, "the reference was not reset");
    QCOMPARE(s.app->ComponentCount(), 0);
    QVERIFY(s.app->MainForm() == nullptr);
  }

  // Another screen resolution: the font follows the screen; when its text
  // height then differs from the recorded 13, every edge follows the text.
  void screenResolution_data() {
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("dpi");
    QTest::newRow("96 dpi") << "DejaVu Sans" << 96;
    QTest::newRow("120 dpi") << "DejaVu Sans" << 120;
    QTest::newRow("144 dpi") << "DejaVu Sans" << 144;
    QTest::newRow("72 dpi") << "DejaVu Sans" << 72;
  }
  void screenResolution() {
    QFETCH(QString, fontName);
    QFETCH(int, dpi);
    vcl::testing::SetScreenDpi(dpi);
    const QString text = Replaced(QString::fromStdString(fixture::ProgramDescription()), "'MS Sans Serif'",
                                  "'" + fontName + "'");
    Session s(text.toStdString());
    TformMenuPrincipal* form = s.Create();
    vcl::testing::SetScreenDpi(0);

    const int px = int(std::lround(11.0 * dpi / 96));
    QCOMPARE(form->Widget()->font().pixelSize(), px);
    QFont probe(fontName);
    probe.setPixelSize(px);
    const int th = QFontMetrics(probe).height();
    auto scale = [&](int v) { return int(std::lround(double(v) * th / 13)); };
    if (dpi == 96) QCOMPARE(th, 13);  // the layout as designed
    QCOMPARE(form->Widget()->size(), QSize(scale(379), scale(399)));
    // Edges, not sizes, are scaled: bCerrar's right edge is pImagen's.
    const QRect cerrar = form->bCerrar->Widget()->geometry();
    const QRect imagen = form->pImagen->Widget()->geometry();
    QCOMPARE(cerrar.left(), scale(325));
    QCOMPARE(cerrar.width(), scale(365) - scale(325));
    QCOMPARE(cerrar.left() + cerrar.width(), imagen.left() + imagen.width());
    QCOMPARE(imagen.top(), scale(35));
    QCOMPARE(imagen.height(), scale(324) - scale(35));
    QCOMPARE(form->Widget()->minimumSize(), form->Widget()->maximumSize());
  }

  void roundingFollowsThePlatform_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("d");
    QTest::addColumn<int>("expected");
    QTest::newRow("half up") << 5 << 3 << 2 << 8;      // 7.5
    QTest::newRow("below half") << 10 << 16 << 13 << 12;  // 12.3
    QTest::newRow("negative half") << -11 << 3 << 2 << -17;  // -16.5 rounds away from 0
    QTest::newRow("font height at 120") << -11 << 120 << 96 << -14;  // -13.75
    QTest::newRow("zero divisor") << 1 << 1 << 0 << -1;
  }
  void roundingFollowsThePlatform() {
    QFETCH(int, n);
    QFETCH(int, m);
    QFETCH(int, d);
    QFETCH(int, expected);
    QCOMPARE(vcl::MulDiv(n, m, d), expected);
  }
};

QTEST_MAIN(TestFormLoad)
#include "tst_form_load.moc"
