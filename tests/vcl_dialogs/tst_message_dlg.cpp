// MessageDlg and the exception report, answered through the layer's modal
// hook as a test of the program would answer them.
#include <QScreen>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "dialog_driver.h"
#include "vcl/qt/dialogs_qt.h"

Q_DECLARE_METATYPE(TMsgDlgType)
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// Platform modal results.
constexpr int mrOk = 1, mrCancel = 2, mrIgnore = 5, mrYes = 6, mrNo = 7;

// Buttons as they stand in the box, left to right.
QStringList ButtonsInOrder(QMessageBox* box) {
  QList<QAbstractButton*> buttons = box->buttons();
  std::sort(buttons.begin(), buttons.end(),
            [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
  QStringList texts;
  for (QAbstractButton* b : buttons) texts << b->text();
  return texts;
}

QAbstractButton* ButtonWithText(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

class MessageDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void kinds_data();
  void kinds();
  void singleOkAnswersEnterAndEscape_data();
  void singleOkAnswersEnterAndEscape();
  void buttonsAndResults_data();
  void buttonsAndResults();
  void centredAndModal();
  void exceptionReport_data();
  void exceptionReport();

 private:
  // Each box shown is read, then `answer` acts on it.
  void Answer(std::function<void(QMessageBox*)> answer) {
    seen_ = {};
    vcl::SetModalHook([this, answer](QWidget* w) {
      ++shown_;
      seen_ = Read(w);
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        order_ = ButtonsInOrder(box);
        answer(box);
      }
      if (w->isVisible()) qobject_cast<QDialog*>(w)->done(-1);  // never left open
    });
  }

  std::unique_ptr<QWidget> main_;
  BoxSeen seen_;
  QStringList order_;
  int shown_ = 0;
};

void MessageDlgTest::init() {
  main_ = std::make_unique<QWidget>();
  main_->resize(379, 399);
  main_->show();
  main_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(main_.get()));
  shown_ = 0;
  order_.clear();
}

void MessageDlgTest::cleanup() {
  vcl::SetModalHook(nullptr);
  main_.reset();
}

void MessageDlgTest::kinds_data() {
  QTest::addColumn<TMsgDlgType>("type");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QMessageBox::Icon>("icon");
  QTest::newRow("error") << mtError << "Error" << QMessageBox::Critical;
  QTest::newRow("warning") << mtWarning << "Advertencia" << QMessageBox::Warning;
  QTest::newRow("information") << mtInformation << "Información" << QMessageBox::Information;
  QTest::newRow("confirmation") << mtConfirmation << "Confirmar" << QMessageBox::Question;
  QTest::newRow("custom: the application's name") << mtCustom << "Brovelta"
                                                  << QMessageBox::NoIcon;
}

void MessageDlgTest::kinds() {
  QFETCH(TMsgDlgType, type);
  QFETCH(QString, title);
  QFETCH(QMessageBox::Icon, icon);
  // Text as the program builds it: UTF-8, a file name that looks like markup.
  const AnsiString msg = "No se pudo guardar la imagen en «/tmp/<b>año</b> & 1.bmp».";
  Answer([](QMessageBox* box) { box->defaultButton()->click(); });

  const int result = MessageDlg(msg, type, TMsgDlgButtons() << mbOK, 0);

  QCOMPARE(shown_, 1);
  QCOMPARE(seen_.title, title);
  QCOMPARE(seen_.icon, icon);
  QCOMPARE(seen_.text, QString::fromUtf8(msg.c_str()));
  QCOMPARE(seen_.buttons, QStringList{"Aceptar"});
  QCOMPARE(seen_.defaultButton, QString("Aceptar"));
  QCOMPARE(seen_.escapeButton, QString("Aceptar"));
  QCOMPARE(result, mrOk);
}

void MessageDlgTest::singleOkAnswersEnterAndEscape_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void MessageDlgTest::singleOkAnswersEnterAndEscape() {
  QFETCH(int, key);
  bool closedByKey = false;
  Answer([&](QMessageBox* box) {
    QTest::keyClick(box, Qt::Key(key));
    closedByKey = !box->isVisible();
  });
  const int result = MessageDlg("Aviso", mtError, TMsgDlgButtons() << mbOK, 0);
  QVERIFY2(closedByKey, "the key left the box open");
  QCOMPARE(result, mrOk);
}

void MessageDlgTest::buttonsAndResults_data() {
  QTest::addColumn<QList<int>>("buttons");
  QTest::addColumn<QStringList>("shown");  // left to right
  QTest::addColumn<QString>("press");      // a button's text, or "Enter" / "Esc"
  QTest::addColumn<int>("result");
  const QList<int> yesNo{mbYes, mbNo};
  const QList<int> okCancel{mbOK, mbCancel};
  QTest::newRow("Yes clicked") << yesNo << QStringList{"&Sí", "&No"} << "&Sí" << mrYes;
  QTest::newRow("Yes/No, Enter is Yes") << yesNo << QStringList{"&Sí", "&No"} << "Enter" << mrYes;
  QTest::newRow("Yes/No, Esc is No") << yesNo << QStringList{"&Sí", "&No"} << "Esc" << mrNo;
  QTest::newRow("OK/Cancel, Esc is Cancel")
      << okCancel << QStringList{"Aceptar", "Cancelar"} << "Esc" << mrCancel;
  QTest::newRow("Cancel given first still goes right")
      << QList<int>{mbCancel, mbOK} << QStringList{"Aceptar", "Cancelar"} << "Enter" << mrOk;
  QTest::newRow("Abort/Retry/Ignore")
      << QList<int>{mbAbort, mbRetry, mbIgnore}
      << QStringList{"&Anular", "&Reintentar", "&Omitir"} << "&Omitir" << mrIgnore;
}

void MessageDlgTest::buttonsAndResults() {
  QFETCH(QList<int>, buttons);
  QFETCH(QStringList, shown);
  QFETCH(QString, press);
  QFETCH(int, result);
  TMsgDlgButtons set;
  for (int b : buttons) set << TMsgDlgBtn(b);
  Answer([&](QMessageBox* box) {
    if (press == "Enter")
      QTest::keyClick(box, Qt::Key_Return);
    else if (press == "Esc")
      QTest::keyClick(box, Qt::Key_Escape);
    else if (QAbstractButton* b = ButtonWithText(box, press))
      b->click();
  });

  const int answered = MessageDlg("¿Seguro?", mtConfirmation, set, 0);

  QCOMPARE(order_, shown);
  QCOMPARE(answered, result);
}

void MessageDlgTest::centredAndModal() {
  auto* button = new QPushButton("Iniciar", main_.get());
  button->setGeometry(13, 8, 90, 25);
  button->show();
  int clicks = 0;
  connect(button, &QPushButton::clicked, [&] { ++clicks; });
  Answer([&](QMessageBox* box) {
    QTest::mouseClick(main_->windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    box->defaultButton()->click();
  });
  // Long enough to wrap, so the box has its final, larger size.
  MessageDlg(std::string(40, 'x') + " " + std::string(300, 'y'), mtError,
             TMsgDlgButtons() << mbOK, 0);
  QTest::mouseClick(main_->windowHandle(), Qt::LeftButton, {}, button->geometry().center());

  QVERIFY(seen_.appModal);
  QCOMPARE(clicks, 1);  // only the click after the box closed went through
  const QRect area = main_->screen()->availableGeometry();
  QVERIFY2((seen_.frame.center() - area.center()).manhattanLength() <= 2,
           qPrintable(QString("box at %1,%2 %3x%4")
                          .arg(seen_.frame.x()).arg(seen_.frame.y())
                          .arg(seen_.frame.width()).arg(seen_.frame.height())));
}

void MessageDlgTest::exceptionReport_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter") << "abc" << "abc.";
  QTest::newRow("one letter") << "x" << "x.";
  QTest::newRow("digit") << "Error 42" << "Error 42.";
  QTest::newRow("full stop kept") << "abc." << "abc.";
  QTest::newRow("'!' sorts before '.'") << "abc!" << "abc!";
  QTest::newRow("')' sorts before '.'") << "a)" << "a)";
  QTest::newRow("'?' sorts after '.'") << "¿fin?" << "¿fin?.";
  QTest::newRow("accented letter") << "No está" << "No está.";
  QTest::newRow("empty stays empty") << "" << "";
}

void MessageDlgTest::exceptionReport() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  Answer([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });

  vcl::ShowExceptionReport("Brovelta", message.toStdString());

  QCOMPARE(shown_, 1);
  QCOMPARE(seen_.text, shown);
  QCOMPARE(seen_.title, QString("Brovelta"));
  QCOMPARE(seen_.icon, QMessageBox::Critical);
  QCOMPARE(seen_.buttons, QStringList{"Aceptar"});
}

int main(int argc, char** argv) {
  // The boxes speak the program's Spanish whatever the desktop's language.
  qputenv("LANG", "en_US.UTF-8");
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) qunsetenv(var);
  QApplication app(argc, argv);
  QGuiApplication::setApplicationDisplayName("Brovelta");
  MessageDlgTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_message_dlg.moc"
