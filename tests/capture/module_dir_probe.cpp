// Prints the folder the capture facility would load its modules from when
// run as this executable, wherever it has been put.
#include <cstdio>

#include "capture/modules/modules.h"

int main() {
  std::printf("%s\n", cap::ModuleDir().c_str());
  return 0;
}
