// MessageDlg: the platform's message box, with the Spanish captions and
// button texts the program was written against, whatever the system
// language, since its own messages are Spanish too.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "vcl/dialog_texts.h"
#include "vcl/qt/dialogs_qt.h"

namespace {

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
  for (const vcl::texts::ButtonKind& kind : vcl::texts::kButtons) {
    if (!buttons.Contains(kind.button)) continue;
    // One role for all keeps the platform's order instead of the desktop's.
    QPushButton* b = box.addButton(QString::fromUtf8(kind.text), QMessageBox::ActionRole);
    results.emplace_back(b, kind.result);
    if (kind.button == vcl::texts::DefaultOf(buttons)) box.setDefaultButton(b);
    if (kind.button == vcl::texts::EscapeOf(buttons)) box.setEscapeButton(b);
  }

  ExecModal(&box);
  for (const auto& [button, result] : results) {
    if (button == box.clickedButton()) return result;
  }
  return vcl::texts::mrCancel;
}

}  // namespace vcl::detail

int MessageDlg(const AnsiString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
               int HelpCtx) {
  // mtCustom carries no caption of its own: the application's name stands.
  const char* caption = vcl::texts::CaptionFor(DlgType);
  return vcl::detail::ShowMessageBox(caption ? caption : "", Msg, DlgType, Buttons);
}
