// Analyzer state files: any bytes loaded as a state; a state that loads scores values made from the input (the
// check the analysis service runs every cycle), is saved, and must load again and save the very same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Zantrix/rule_analyzer.h"
#include "Zantrix/state_file.h"
#include "fuzz_support.h"
#include "shared/byte_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzzing::writeInput("state", std::string_view(reinterpret_cast<const char*>(data), size));
  Zantrix::RuleAnalyzer analyzer;
  if (!Zantrix::readStateFile(file.string(), &analyzer)) return 0;

  std::vector<double> values;
  for (std::size_t i = 0; i < static_cast<std::size_t>(analyzer.scaleCount()) + 1; ++i) {
    values.push_back(i < size ? static_cast<double>(data[i]) * 7.5 - 300.0 : 0.0);
  }
  std::string message;
  std::vector<RuleColumnSet> violated;
  const int score = analyzer.checkValues(values, &message, &violated);
  FUZZ_CHECK(score >= -1 && score <= 100);

  ByteWriter first;
  analyzer.saveState(first);
  const auto saved = fuzzing::scratch() / "saved";
  FUZZ_CHECK(Zantrix::writeStateFile(saved.string(), analyzer));
  Zantrix::RuleAnalyzer again;
  FUZZ_CHECK(Zantrix::readStateFile(saved.string(), &again));
  ByteWriter second;
  again.saveState(second);
  FUZZ_CHECK(second.bytes() == first.bytes());
  return 0;
}
