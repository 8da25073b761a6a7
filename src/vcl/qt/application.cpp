#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <exception>

#include "vcl/qt/vcl_internal.h"
#include "vcl/qt/dialogs_qt.h"
#include "vcl/qt/hints.h"
#include "vcl/vcl_testing.h"

TApplication* Application = nullptr;

namespace vcl {
namespace {

testing::ExceptionReport& ReportHook() {
  static testing::ExceptionReport hook;
  return hook;
}

int& DpiOverride() {
  static int dpi = 0;
  return dpi;
}

int& CmdShowValue() {
  static int value = SW_SHOWNORMAL;
  return value;
}



}  // namespace

void Report(const AnsiString& title, const AnsiString& message) noexcept {
  try {
    if (ReportHook()) {
      ReportHook()(title, message);
      return;
    }
    ShowExceptionReport(title, message);
  } catch (...) {
    // The report itself failed: stderr is all that is left.
    std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  }
}

void SetCmdShow(int cmdShow) { CmdShowValue() = cmdShow; }
int CmdShow() { return CmdShowValue(); }

int ScreenDpi() {
  if (DpiOverride() > 0) return DpiOverride();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
}

namespace testing {
void SetExceptionReport(ExceptionReport report) { ReportHook() = std::move(report); }
void SetScreenDpi(int dpi) { DpiOverride() = dpi; }
}  // namespace testing

void ApplicationImpl::TitleChanged() {
  // Boxes that have no caption of their own show this name.
  QCoreApplication::setApplicationName(QString::fromStdString(title));
}

void ApplicationImpl::InitializeNative() {
  if (const char* const* xpm = RegisteredIcon("MAINICON")) QApplication::setWindowIcon(QIcon(QPixmap(xpm)));
  if (const char* version = RegisteredVersion()) QCoreApplication::setApplicationVersion(QString::fromLatin1(version));
  // Windows close only through their forms' Close: hiding the last one
  // must not end the loop behind the program's back.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallHints(qApp);
}

}  // namespace vcl

void TApplication::Run() {
  TForm* main = impl_->mainForm;
  if (!main) return;
  // The show state the program was started in. A Linux start always asks
  // for SW_SHOWNORMAL; the other two are the platform's shortcuts from a
  // shortcut's "Run: minimised / maximised" setting.
  switch (vcl::CmdShow()) {
    case SW_SHOWMINNOACTIVE:
      main->Widget()->showMinimized();
      break;
    case SW_SHOWMAXIMIZED:
      main->Widget()->showMaximized();
      break;
    default:
      main->Show();
      break;
  }
  if (impl_->terminated) return;
  impl_->running = true;
  QApplication::exec();
  impl_->running = false;
}

void TApplication::Terminate() {
  impl_->terminated = true;
  // Outside Run there is no loop to leave; Run sees the flag instead.
  if (impl_->running) QCoreApplication::exit(0);
}
