// The process's entry: the Qt application and the window layer's application
// object around the program's WinMain.
#include <QApplication>

#include "vcl/qt/vcl_internal.h"

int main(int, char**) {
  // The program takes no command line, and Qt gets none either: no option
  // of Qt's (-platform, -style, ...) can change how it runs.
  static int argc = 1;
  static char name[] = "brovelta";
  static char* argv[] = {name, nullptr};
  int result;
  {
    QApplication qt(argc, argv);
    vcl::CatchSessionEnd();
    TApplication application;
    vcl::SetCmdShow(SW_SHOWNORMAL);
    result = WinMain(nullptr, nullptr, (LPSTR) "", SW_SHOWNORMAL);
  }
  vcl::EndAsSignalled();
  return result;
}
