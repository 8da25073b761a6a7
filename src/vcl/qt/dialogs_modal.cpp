// How every dialog of this layer is run: application-modal over the window
// it belongs to, and visible to a test hook once it is on screen.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include "vcl/qt/dialogs_qt.h"

namespace {

std::function<void(QWidget*)>& Hook() {
  static std::function<void(QWidget*)> hook;
  return hook;
}

}  // namespace

namespace vcl {

void SetModalHook(std::function<void(QWidget* dialog)> hook) { Hook() = std::move(hook); }

namespace detail {

int ExecModal(QDialog* dialog) {
  // The platform's dialogs disable every window of the program, not just
  // their owner.
  dialog->setWindowModality(Qt::ApplicationModal);
  if (Hook()) {
    // Queued so that it runs inside exec()'s loop, with the dialog shown;
    // the copy keeps the hook alive if the test replaces it meanwhile.
    QPointer<QDialog> guard(dialog);
    QTimer::singleShot(0, dialog, [guard, hook = Hook()] {
      if (guard && guard->isVisible()) hook(guard);
    });
  }
  return dialog->exec();
}

QWidget* OwnerWindow() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  // No window of ours is active (the user is in another program): the main
  // window is the first plain, visible top-level window.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowType() == Qt::Window) return w;
  }
  return nullptr;
}

QScreen* OwnerScreen() {
  if (QWidget* owner = OwnerWindow()) {
    if (QScreen* s = owner->screen()) return s;
  }
  return QGuiApplication::primaryScreen();
}

void LoadQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  // Marked on the application object, not in a static, so a new
  // application in the same process loads them again.
  static const char kLoaded[] = "vcl_qtTranslationsLoaded";
  if (!app || app->property(kLoaded).toBool()) return;
  app->setProperty(kLoaded, true);
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const char* catalogue : {"qtbase", "qt"}) {
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale::system(), catalogue, "_", dir)) {
      QCoreApplication::installTranslator(translator);
      return;
    }
    delete translator;
  }
}

}  // namespace detail
}  // namespace vcl
