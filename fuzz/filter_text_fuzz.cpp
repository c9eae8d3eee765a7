// The filter tree's text form: any text loaded as a tree and matched against an alert made from the input; a tree
// that loads is saved, and the saved text must load again and save the very same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Pellora/filter_tree.h"
#include "Pellora/profile_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  ProfileReader in(parts[0]);
  FilterGate gate;
  if (gate.load(in) != 0) return 0;

  AlertMessage alert(static_cast<std::uint8_t>(size), parts.size() > 1 ? parts[1] : "log",
                     parts.size() > 2 ? parts[2] : "analyzer", parts.size() > 3 ? parts[3] : "description");
  alert.counterSets.push_back({{size, 1, 2}, {3, size / 2}});
  gate.matches(alert);

  ProfileWriter first;
  if (gate.save(first) != 0) return 0;
  ProfileReader back(first.content());
  FilterGate again;
  FUZZ_CHECK(again.load(back) == 0);
  FUZZ_CHECK(again.matches(alert) == gate.matches(alert));
  ProfileWriter second;
  FUZZ_CHECK(again.save(second) == 0);
  FUZZ_CHECK(second.content() == first.content());
  return 0;
}
