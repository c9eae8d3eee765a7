// The registry's text import: any text imported into a registry of the process's own, all or nothing; what was
// imported, exported again, must import again and export the very same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/registry_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::scratch();
  static const bool made = platform::ensureMachineDirectory();
  FUZZ_CHECK(made);
  platform::Registry& registry = platform::Registry::local();
  // Every input starts from an empty registry.
  std::vector<std::string> tops;
  registry.enumSubkeys("", &tops);
  for (const auto& top : tops) registry.deleteTree(top);
  const std::string text(reinterpret_cast<const char*>(data), size);
  int line = 0;
  if (!platform::importRegistryText(registry, text, &line)) return 0;
  tops.clear();
  FUZZ_CHECK(registry.enumSubkeys("", &tops));
  for (const auto& top : tops) {
    std::string exported;
    FUZZ_CHECK(platform::exportRegistryTree(registry, top, &exported));
    FUZZ_CHECK(registry.deleteTree(top));
    FUZZ_CHECK(platform::importRegistryText(registry, exported, &line));
    std::string again;
    FUZZ_CHECK(platform::exportRegistryTree(registry, top, &again));
    FUZZ_CHECK(again == exported);
  }
  return 0;
}
