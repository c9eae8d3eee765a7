// Statistics tables into learning: any text, as the parser's table file, learned from by the analyzer with the
// parameters of its quickest profile. A malformed table is refused with the analyzer's load exception; whatever is
// learned must score a row and survive a save and a load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Zantrix/load_data_exception.h"
#include "Zantrix/rule_analyzer.h"
#include "fuzz_support.h"
#include "shared/byte_codec.h"
#include "shared/progress_indicator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table = fuzzing::writeInput("table.csv", std::string_view(reinterpret_cast<const char*>(data), size));
  Zantrix::RuleAnalyzer analyzer(0.9, 0.05, 2, "");
  analyzer.setSearchSeed(1);
  ProgressIndicator progress;
  try {
    analyzer.learn(table.c_str(), progress);
  } catch (const Zantrix::LoadDataException&) {
    return 0;
  }
  std::vector<double> values(static_cast<std::size_t>(analyzer.scaleCount()), 1.0);
  std::string message;
  std::vector<RuleColumnSet> violated;
  const int score = analyzer.checkValues(values, &message, &violated);
  FUZZ_CHECK(score >= -1 && score <= 100);

  ByteWriter state;
  analyzer.saveState(state);
  ByteReader in(state.bytes());
  Zantrix::RuleAnalyzer loaded;
  loaded.loadState(in);
  ByteWriter again;
  loaded.saveState(again);
  FUZZ_CHECK(again.bytes() == state.bytes());
  return 0;
}
