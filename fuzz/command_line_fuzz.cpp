// Service command lines (ImagePath and the start arguments): split into words the way a start does, and every word
// quoted and split again must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = platform::splitCommandLine(text);
  std::string joined;
  for (const auto& word : words) {
    if (!joined.empty()) joined.push_back(' ');
    joined += platform::quoteArgument(word);
  }
  FUZZ_CHECK(platform::splitCommandLine(joined) == words);
  // Any text as one argument survives quoting.
  FUZZ_CHECK(platform::splitCommandLine(platform::quoteArgument(text)) == std::vector<std::string>{text});
  return 0;
}
