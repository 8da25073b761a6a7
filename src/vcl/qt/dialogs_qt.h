// What the Qt back end's dialogs and tips share, and the hook its tests
// answer dialogs through.
#pragma once

#include <functional>

#include "vcl/vcl_dialogs.h"

class QDialog;
class QScreen;
class QWidget;

namespace vcl {

// Test hook: every dialog and box this layer opens is handed here from inside
// its own modal loop, once it is on screen, so a test can answer it. An
// empty function removes the hook.
void SetModalHook(std::function<void(QWidget* dialog)> hook);

namespace detail {
// Runs `dialog` application-modal and gives it to the test hook once shown.
int ExecModal(QDialog* dialog);
// The window a dialog belongs to: the active one, else the main window.
QWidget* OwnerWindow();
QScreen* OwnerScreen();
// Qt's own translations for the system language, installed on first use.
void LoadQtTranslations();
}  // namespace detail

}  // namespace vcl
