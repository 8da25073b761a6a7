// MessageDlg: the platform's message box, with the Spanish captions and
// button texts the program was written against, whatever the system
// language, since its own messages are Spanish too.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "dialogs_qt.h"

namespace {

// Modal results, numbered as the platform numbers them.
enum {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
  mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

struct ButtonKind {
  TMsgDlgBtn button;
  const char* text;  // UTF-8
  int result;
};

// In the order they stand in the box, left to right.
constexpr ButtonKind kButtons[] = {
    {mbYes, "&Sí", mrYes},           {mbNo, "&No", mrNo},
    {mbOK, "Aceptar", mrOk},         {mbCancel, "Cancelar", mrCancel},
    {mbAbort, "&Anular", mrAbort},   {mbRetry, "&Reintentar", mrRetry},
    {mbIgnore, "&Omitir", mrIgnore}, {mbAll, "&Todos", mrAll},
    {mbNoToAll, "N&o a todo", mrNoToAll}, {mbYesToAll, "Sí a &todo", mrYesToAll},
    {mbHelp, "A&yuda", mrNone},
};

QString CaptionFor(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QStringLiteral("Advertencia");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Información");
    case mtConfirmation: return QStringLiteral("Confirmar");
    case mtCustom: break;
  }
  return QString();
}

QMessageBox::Icon IconFor(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

// Enter presses OK, else Yes, else Retry; Esc presses Cancel, else No, else
// OK — so a lone OK button answers both keys.
TMsgDlgBtn DefaultOf(TMsgDlgButtons b) {
  return b.Contains(mbOK) ? mbOK : b.Contains(mbYes) ? mbYes : mbRetry;
}
TMsgDlgBtn EscapeOf(TMsgDlgButtons b) {
  return b.Contains(mbCancel) ? mbCancel : b.Contains(mbNo) ? mbNo : mbOK;
}

// Centred on the screen once Qt has given the box its final size, which
// it only does while showing it.
class CentredBox : public QMessageBox {
 protected:
  void showEvent(QShowEvent* e) override {
    QMessageBox::showEvent(e);
    if (e->spontaneous()) return;
    const QRect area = vcl::detail::OwnerScreen()->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }
};

}  // namespace

namespace vcl::detail {

int ShowMessageBox(const AnsiString& title, const AnsiString& text, TMsgDlgType type,
                   TMsgDlgButtons buttons) {
  CentredBox box;
  box.setWindowTitle(!title.empty() ? QString::fromStdString(title)
                                    : QGuiApplication::applicationDisplayName());
  box.setIcon(IconFor(type));
  // The program's messages quote file names, which may hold '<' or '&'.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));

  // A box without buttons could only be closed by killing the program.
  if (buttons.Empty()) buttons << mbOK;
  std::vector<std::pair<QAbstractButton*, int>> results;
  for (const ButtonKind& kind : kButtons) {
    if (!buttons.Contains(kind.button)) continue;
    // One role for all keeps the platform's order instead of the desktop's.
    QPushButton* b = box.addButton(QString::fromUtf8(kind.text), QMessageBox::ActionRole);
    results.emplace_back(b, kind.result);
    if (kind.button == DefaultOf(buttons)) box.setDefaultButton(b);
    if (kind.button == EscapeOf(buttons)) box.setEscapeButton(b);
  }

  ExecModal(&box);
  for (const auto& [button, result] : results) {
    if (button == box.clickedButton()) return result;
  }
  return mrCancel;
}

}  // namespace vcl::detail

int MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               int HelpCtx) {
  // mtCustom carries no caption of its own: the application's name stands.
  return vcl::detail::ShowMessageBox(CaptionFor(DlgType).toStdString(), Msg, DlgType, Buttons);
}
