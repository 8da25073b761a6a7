// TSaveDialog on Qt's own file dialog (not the desktop's), whose behaviour
// we can hold to the platform's rules: one file type per filter entry, the
// last chosen path offered again, no overwrite question unless asked for,
// refusal of missing folders and of paths the program cannot carry.
#include <algorithm>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "vcl/qt/dialogs_qt.h"
#include "vcl/qt/name_icons.h"

namespace {

// MAX_PATH less its terminating NUL, in characters as the user counts them
// (and as the refusal says): an accent or a character beyond the BMP is one.
constexpr qsizetype kMaxPathChars = 259;
// A single name in a folder, in bytes (NAME_MAX of Linux file systems).
constexpr qsizetype kMaxNameBytes = 255;

class SaveFileDialog : public QFileDialog {
 public:
  SaveFileDialog(QWidget* parent, bool pathMustExist)
      : QFileDialog(parent), pathMustExist_(pathMustExist) {}

  // Qt greys Save out while the name box is empty; a name of spaces is
  // that empty name. Connected after Qt's own handler, so it has the last
  // word on every change of the text.
  void TreatBlankAsEmpty() {
    QLineEdit* name = findChild<QLineEdit*>("fileNameEdit");
    QDialogButtonBox* buttons = findChild<QDialogButtonBox*>("buttonBox");
    if (!name || !buttons) return;
    connect(name, &QLineEdit::textChanged, this, [buttons](const QString& text) {
      if (QPushButton* save = buttons->button(QDialogButtonBox::Save); save && Blank(text))
        save->setEnabled(false);
    });
  }

  void accept() override {
    // Enter in the name box comes here even with Save greyed out.
    if (QLineEdit* name = findChild<QLineEdit*>("fileNameEdit"); name && Blank(name->text())) return;
    const QStringList chosen = selectedFiles();
    // Folders are opened and empty names ignored by Qt itself.
    if (chosen.isEmpty() || QFileInfo(chosen.first()).isDir()) return QFileDialog::accept();
    const QFileInfo file(chosen.first());
    if (pathMustExist_ && !file.absoluteDir().exists()) {
      MessageDlg(QDir::toNativeSeparators(file.absolutePath()).toStdString() +
                     "\nLa carpeta no existe.\nCompruebe la ruta y vuelva a intentarlo.",
                 mtWarning, TMsgDlgButtons() << mbOK, 0);
      return;
    }
    if (file.absoluteFilePath().toUcs4().size() > kMaxPathChars ||
        file.fileName().toUtf8().size() > kMaxNameBytes) {
      MessageDlg("La ruta del fichero es demasiado larga (máximo 259 caracteres).\n"
                 "Escriba un nombre o elija una carpeta más cortos.",
                 mtError, TMsgDlgButtons() << mbOK, 0);
      return;
    }
    QFileDialog::accept();
  }

 protected:
  // The platform's place for a common dialog: centred across the screen,
  // a third of the spare height above it and two thirds below.
  void showEvent(QShowEvent* e) override {
    QFileDialog::showEvent(e);
    if (e->spontaneous()) return;
    const QRect area = vcl::detail::OwnerScreen()->availableGeometry();
    const QSize size = frameGeometry().size();
    const int x = area.left() + std::max(0, (area.width() - size.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - size.height()) / 3);
    move(x, y);  // a window's position is its frame's
  }

 private:
  static bool Blank(const QString& text) { return vcl::detail::NameIsBlank(text.toStdString()); }

  bool pathMustExist_;
};

QString WithoutDot(const AnsiString& ext) {
  QString s = QString::fromStdString(ext);
  while (s.startsWith(u'.')) s.remove(0, 1);
  return s;
}

}  // namespace

TSaveDialog::TSaveDialog(TComponent* AOwner) : TComponent(AOwner) {
  Options << ofHideReadOnly << ofEnableSizing;
}

bool TSaveDialog::Execute() {
  vcl::detail::LoadQtTranslations();
  // Declared first so that it outlives the dialog's model. In place before
  // the event loop turns: what the dialog lists as it is made is typed only
  // as the listing comes in, on this thread, through the loop.
  vcl::detail::NameOnlyIcons icons;
  SaveFileDialog dialog(vcl::detail::OwnerWindow(), Options.Contains(ofPathMustExist));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(&icons);
  dialog.TreatBlankAsEmpty();
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !Options.Contains(ofOverwritePrompt));
  if (!Title.empty()) dialog.setWindowTitle(QString::fromStdString(Title));
  dialog.setDefaultSuffix(WithoutDot(DefaultExt));

  QStringList filters;
  for (const AnsiString& f : vcl::detail::QtNameFilters(Filter)) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(FilterIndex - 1, filters.first()));
  }

  // The path chosen last is offered again; until there is one, the
  // initial folder, and without that the dialog's own choice.
  if (!FileName.empty()) {
    const QFileInfo last(QString::fromStdString(FileName));
    dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());
  } else if (!InitialDir.empty()) {
    dialog.setDirectory(QString::fromStdString(InitialDir));
  }

  if (!Options.Contains(ofEnableSizing)) {
    dialog.setSizeGripEnabled(false);
    dialog.setFixedSize(dialog.sizeHint().expandedTo(dialog.size()));
  }

  const QString workingDir = QDir::currentPath();
  if (vcl::detail::ExecModal(&dialog) != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;

  FileName = chosen.first().toStdString();
  const qsizetype type = filters.indexOf(dialog.selectedNameFilter());
  if (type >= 0) FilterIndex = int(type) + 1;
  const QString folder = QFileInfo(chosen.first()).absolutePath();
  // Without ofNoChangeDir the platform's dialog leaves the process in the
  // chosen folder; with it, where it was.
  QDir::setCurrent(Options.Contains(ofNoChangeDir) ? workingDir : folder);
  return true;
}
