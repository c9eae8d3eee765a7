// A notification library for the analysis service's tests: the three exports the service uses, each appending one
// line to "notifications.log" in the folder the library was loaded from: "get N" for the N-th dispatcher made in
// this load, "destroy N", and "process N <log>|<analyzer>|<level>|<description>" for an alert.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shared/alert_message.h"

namespace {

int dispatchersMade = 0;
int dispatcherSlots[256];

void record(const std::string& line) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&record), &info) == 0 || info.dli_fname == nullptr) return;
  std::ofstream log(std::filesystem::path(info.dli_fname).parent_path() / "notifications.log", std::ios::app);
  log << line << '\n';
}

int indexOf(void* dispatcher) {
  return static_cast<int>(static_cast<int*>(dispatcher) - dispatcherSlots);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* GetNewDispather() {
  const int index = dispatchersMade++ % 256;
  record("get " + std::to_string(index));
  return &dispatcherSlots[index];
}

__attribute__((visibility("default"))) void DestroyDispather(void* dispatcher) {
  if (dispatcher != nullptr) record("destroy " + std::to_string(indexOf(dispatcher)));
}

__attribute__((visibility("default"))) int ProcessAlertMessage(void* dispatcher, const AlertMessage* alert) {
  if (dispatcher == nullptr || alert == nullptr) return -1;
  record("process " + std::to_string(indexOf(dispatcher)) + " " + alert->logTitle + "|" + alert->analyzerTitle + "|" +
         std::to_string(alert->level) + "|" + alert->description);
  return 0;
}

}  // extern "C"
