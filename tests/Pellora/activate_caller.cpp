// A caller of the notification library in the exports test: loads the library at argv[1] as the control panel
// does, calls ActivateWarningSystem and prints its result. The test runs it as another user, to see what a caller
// without the right to control services is answered.
#include <cstdio>

#include "platform/library.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::Library library;
  if (!library.load(argv[1]).isOk()) return 3;
  const auto activate = library.function<int (*)()>("ActivateWarningSystem");
  if (activate == nullptr) return 4;
  std::printf("%d\n", activate());
  return 0;
}
