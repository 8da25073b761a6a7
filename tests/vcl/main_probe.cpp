// A WinMain that tells what the process entry handed it, for the entry's
// own test.
#include <QCoreApplication>
#include <cstdio>

#include "vcl/vcl.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
  std::printf("args=%s cmdline=[%s] show=%d application=%s\n",
              qPrintable(QCoreApplication::arguments().join(',')), lpCmdLine, nCmdShow,
              Application ? "yes" : "no");
  return 0;
}
