#include "Pellora/library_pin.h"

#include <dlfcn.h>

#include <mutex>

void pinThisLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&pinThisLibrary), &info) == 0 || info.dli_fname == nullptr) return;
    // RTLD_NOLOAD takes a reference on what is already loaded, and RTLD_NODELETE keeps it there; the handle is
    // left open on purpose.
    ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  });
}
