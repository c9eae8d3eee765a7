/*
 * Learns rules about the columns of a table, scores rows of values against them, and saves and
 * restores the outcome. Learning builds a scale per column, classifies the table's cells with the
 * scales and collects what the rule search finds; scoring finds the rules whose condition holds
 * and reports those whose result fails. Scoring works from an index, class counts and interval
 * bounds derived from the rules and scales, so indexRules must follow any change to either. The
 * odds set by tuning decide how strictly results are judged.
 */
#include "Zantrix/rule_analyzer.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "Zantrix/cluster_scale.h"
#include "Zantrix/load_data_exception.h"
#include "Zantrix/rule_search.h"
#include "Zantrix/statistics_table.h"
#include "Zantrix/table_text.h"

namespace Zantrix {

namespace {

const TypeId kRuleAnalyzerTypeId = {0x5a, 0x52, 0x75, 0x6c, 0x65, 0x41, 0x6e, 0x01,
                                    0x3f, 0xc4, 0x92, 0x5e, 0x0b, 0x77, 0xd1, 0x28};

// Learning reads lines into a buffer of this many characters; a longer line cannot be read as a row.
constexpr std::size_t kLearnLineLength = 32767;

// The smallest bytes a rule record and a scale record can take, to check stored counts against the bytes left.
constexpr std::size_t kMinRuleBytes = 8 + 8 + 4 + 4;
constexpr std::size_t kMinScaleBytes = 1 + 8 + 8 + 4 + 4 + 8 + 8;
// A pair is stored as two 32-bit integers, column then class.
constexpr std::size_t kPairBytes = 8;

// Scoring divides by (odds - kOddsMargin); stored odds must stay above it.
constexpr double kOddsMargin = 0.000001;

// Being noreturn, this can end a switch case without a break.
[[noreturn]] void badCsv() {
  throw LoadDataException("Bad csv file format");
}

[[noreturn]] void badState() {
  throw LoadDataException("bad state format in stream");
}

std::vector<ColumnClass> readPairs(ByteReader& in) {
  std::int32_t count = 0;
  // The count is checked against the bytes left before anything is allocated: with 80 bytes left,
  // a count above 10 is refused, so a damaged count cannot ask for a huge vector.
  if (!in.getI32(&count) || count < 0 || static_cast<std::size_t>(count) > in.remaining() / kPairBytes) badState();
  std::vector<ColumnClass> pairs(count);
  for (auto& pair : pairs) {
    if (!in.getI32(&pair.column) || !in.getI32(&pair.classIndex)) badState();
  }
  return pairs;
}

// Writes the layout readPairs expects: the count, then column and class of each pair.
void writePairs(ByteWriter& out, const std::vector<ColumnClass>& pairs) {
  out.putI32(static_cast<std::int32_t>(pairs.size()));
  for (const auto& pair : pairs) {
    out.putI32(pair.column);
    out.putI32(pair.classIndex);
  }
}

std::string decimal(long long value) {
  // The longest long long takes 20 characters with its sign, so the conversion cannot run out of
  // room. No terminator is written; the string is built up to `end`.
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  (void)ec;
  return std::string(text, end);
}

}  // namespace

RuleAnalyzer::RuleAnalyzer() = default;

RuleAnalyzer::RuleAnalyzer(double probabilityThreshold, double fisherThreshold, int eras,
                           const std::string& rulesFileName)
    : eras_(eras),
      probabilityThreshold_(probabilityThreshold),
      fisherThreshold_(fisherThreshold),
      rulesFileName_(rulesFileName) {
  // The settings are kept twice: in the members that learning reads and in the parameter list.
  // Each element is fetched first and only its value changed, so that its title still matches in
  // setByName.
  Parameter parameter;
  if (parameters_.getByIndex(&parameter, kProbabilityThreshold)) {
    parameter.setValue(probabilityThreshold);
    parameters_.setByName(parameter);
  }
  if (parameters_.getByIndex(&parameter, kFisherThreshold)) {
    parameter.setValue(fisherThreshold);
    parameters_.setByName(parameter);
  }
  if (parameters_.getByIndex(&parameter, kNumberOfEras)) {
    parameter.setValue(static_cast<std::int32_t>(eras));
    parameters_.setByName(parameter);
  }
  if (parameters_.getByIndex(&parameter, kFileWithRules)) {
    parameter.setValue(std::string_view(rulesFileName));
    parameters_.setByName(parameter);
  }
}

RuleAnalyzer::~RuleAnalyzer() {
  reset();
}

const TypeId& RuleAnalyzer::getTypeId() const {
  return kRuleAnalyzerTypeId;
}

// Rebuilding the index over the empty rules and scales drops entries that would otherwise point at
// removed ones. The thresholds and the odds are kept.
bool RuleAnalyzer::reset() {
  rules_.clear();
  scales_.clear();
  scaleCount_ = 0;
  indexRules();
  return true;
}

// Takes over the scales and rules and leaves the odds as they are. A rule's column numbers are
// positions in `scales`.
void RuleAnalyzer::setModel(std::vector<std::unique_ptr<Scale>> scales, std::vector<Rule> rules) {
  scales_ = std::move(scales);
  scaleCount_ = static_cast<int>(scales_.size());
  rules_ = std::move(rules);
  indexRules();
}

void RuleAnalyzer::learn(const char* path, ProgressIndicator& progress) {
  reset();
  scaleCount_ = 0;
  const std::string file = path != nullptr ? path : "";
  // The table is read once: the frequencies of its value texts build the scales, and its cells are classified
  // by them without a second reading. The text goes before the search, which needs only the classes.
  StatisticsTable table(file.c_str(), scales_);
  {
    TableCells cells;
    switch (cells.read(file, kLearnLineLength)) {
      case TableCells::Read::kRead:
        break;
      case TableCells::Read::kNotOpened:
        // A table that cannot be read has no columns: an error, never an analyzer without rules that looks trained.
        std::printf("File not found %s.\n", file.c_str());
        throw LoadDataException("File not found " + file + ".");
      case TableCells::Read::kBadFormat:
        badCsv();
      case TableCells::Read::kNoRows:
        throw LoadDataException("no rows in statistic file");
    }
    const int columns = cells.columnCount();
    // Turns counts into shares of the rows: a text found in 5 of 20 rows gets 0.25. The row count
    // is not zero here, since a table without rows has thrown above.
    const double reciprocal = 1.0 / cells.rowCount();
    std::vector<TableCells::DistinctText> texts;
    std::vector<ClusterScale::ValueFrequency> frequencies;
    for (int c = 0; c < columns; ++c) {
      cells.distinctTexts(c, &texts);
      frequencies.clear();
      for (const auto& text : texts) frequencies.push_back({text.value, text.count * reciprocal});
      auto scale = std::make_unique<ClusterScale>(4, 0.001, 0.01, 100);
      scale->buildScale(frequencies);
      scales_.push_back(std::move(scale));
      // The scales take the first fifth of the progress: four columns report 0, 0.05, 0.1 and
      // 0.15, and the call after the loop brings it to 0.2.
      progress.setProgress(0.2 * static_cast<double>(c) / static_cast<double>(columns));
    }
    scaleCount_ = columns;
    // There are no rules yet; this brings the class counts in line with the new scales.
    indexRules();

    progress.setProgress(0.2);
    try {
      table.loadCells(cells);
    } catch (const LoadDataException& e) {
      std::printf("\terror\n%s\n", e.message());
      return;
    }
  }
  RuleSearch search(table, probabilityThreshold_, fisherThreshold_, eras_, searchSeed_);
  progress.setProgress(0.2);

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Closed on every way out, exceptions included. When no name is given or the file cannot be
  // opened, the pointer stays null and learning goes on without the dump.
  std::unique_ptr<std::FILE, FileCloser> rulesFile;
  if (!rulesFileName_.empty()) rulesFile.reset(std::fopen(rulesFileName_.c_str(), "w"));

  while (const CandidateRule* found = search.nextRule(&progress)) {
    // Copies the candidate's parts, so the rule does not depend on the search object, which ends
    // with this method.
    rules_.push_back({found->results, found->conditions, found->probability, found->pValue});
    if (rulesFile != nullptr) writeRuleLine(rulesFile.get(), rules_.back());
  }
  // One rebuild after the last rule is enough, because nothing scores during the search.
  indexRules();
  progress.setProgress(1.0);
  // Even odds, which tuneOdds reports as level 0.5.
  odds_ = 1.0;
}

// Writes the result first: "(X2 in ...) | (X3 in ...) <- (X0 in ...) & (X1 in ...)". Alternatives
// of the result are joined by |, pairs of the condition by &.
void RuleAnalyzer::writeRuleLine(std::FILE* file, const Rule& rule) const {
  const auto part = [this](const std::vector<ColumnClass>& pairs, const char* joint) {
    std::string text;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) text += joint;
      const auto interval = scales_[pairs[i].column]->intervalText(pairs[i].classIndex);
      text += "(X" + decimal(pairs[i].column) + " in " + interval.value_or("") + ")";
    }
    return text;
  };
  const std::string text = part(rule.results, " | ") + " <- " + part(rule.conditions, " & ") + "\n";
  std::fputs(text.c_str(), file);
  // Flushing after each rule lets the file be followed while a long search is still running.
  std::fflush(file);
}

// Converts between a level and the odds kept in odds_: level 0.8 is stored as 0.8 / 0.2 = 4, and
// the query turns 4 back into 4 / 5 = 0.8. Setting returns the previous odds, not a level; the
// plug-in's tune passes them to setOdds to undo the change when the state file cannot be written.
double RuleAnalyzer::tuneOdds(double rate) {
  if (rate == -1.0) return odds_ / (odds_ + 1);
  // Written as a negated range so that NaN is refused too.
  if (!(rate >= 0.0 && rate <= 1.0)) return -1.0;
  // Level 1 would divide by zero, and level 0 would give odds below kOddsMargin. The clamped ends
  // give odds of about 0.0001 and 9999.
  rate = std::min(std::max(rate, 0.0001), 0.9999);
  const double before = odds_;
  odds_ = rate / (1 - rate);
  return before;
}

// Recomputes what scoring reads. The order matters: the index needs the class counts, and the
// bounds are laid out by the index's pair numbers.
void RuleAnalyzer::indexRules() {
  classCounts_.clear();
  for (const auto& scale : scales_) classCounts_.push_back(scale->classCount());
  index_.build(rules_, classCounts_);
  pairBounds_.assign(static_cast<std::size_t>(index_.pairCount()), {0.0, 0.0});
  for (int pair = 0; pair < index_.pairCount(); ++pair) {
    auto& [lower, upper] = pairBounds_[pair];
    scales_[index_.pairColumn(pair)]->textBounds(index_.pairClass(pair), &lower, &upper);
  }
}

// Marks the applicable rules in one bitset and the rules with a surviving result pair in another;
// those in the first but not the second are violated. The object is only read, and the working
// sets are local. The message is left untouched on -1.
int RuleAnalyzer::checkValues(const std::vector<double>& values, std::string* message,
                              std::vector<RuleColumnSet>* violated, std::vector<RuleColumnSet>* spare) const {
  // Cuts the list to its first `count` sets. With a spare list the rest move there and keep their
  // storage; without one they are destroyed.
  const auto keepOnly = [&](std::size_t count) {
    if (spare != nullptr) {
      for (std::size_t i = count; i < violated->size(); ++i) spare->push_back(std::move((*violated)[i]));
    }
    violated->erase(violated->begin() + static_cast<std::ptrdiff_t>(count), violated->end());
  };
  // Extra values are accepted and ignored; too few would leave a column without a value.
  if (values.size() < static_cast<std::size_t>(scaleCount_)) {
    keepOnly(0);
    return -1;
  }
  const std::size_t words = index_.words();
  // Rule 130 is bit 2 of word 2.
  const auto mark = [](std::vector<std::uint64_t>& rules, std::uint32_t rule) {
    rules[rule / 64] |= std::uint64_t{1} << (rule % 64);
  };
  const auto marked = [](const std::vector<std::uint64_t>& rules, std::uint32_t rule) {
    return (rules[rule / 64] >> (rule % 64) & 1) != 0;
  };

  // The rules that apply: those whose every condition pair holds. Each column a condition names is classified
  // once, and each rule counts down the pairs of its condition that still have to hold.
  std::vector<std::uint64_t> applies = index_.unconditional();
  // A fresh copy for each check, since the loop below uses the counts up: a rule with three
  // condition pairs starts at 3 and applies once it reaches 0.
  std::vector<std::uint32_t> missing = index_.conditionCounts();
  for (const int column : index_.conditionColumns()) {
    const int pair = index_.pairOf(column, scales_[column]->classifySixDecimals(values[column]));
    for (const std::uint32_t rule : index_.conditionRules(pair)) {
      if (--missing[rule] == 0) mark(applies, rule);
    }
  }

  // An applicable rule with a result class its column lacks (a damaged state) cannot be scored.
  for (const std::uint32_t unscorable : index_.resultRules(index_.pairCount())) {
    // A bad result class matters only when the rule's condition holds; otherwise the check goes
    // on.
    if (!marked(applies, unscorable)) continue;
    for (const auto& pair : rules_[unscorable].results) {
      const bool knownColumn = pair.column >= 0 && static_cast<std::size_t>(pair.column) < classCounts_.size();
      const int classCount = knownColumn ? classCounts_[pair.column] : 0;
      if (pair.classIndex >= 0 && pair.classIndex < classCount) continue;
      std::printf(" Error in intervals %d %d\n", pair.classIndex, classCount);
      break;
    }
    keepOnly(0);
    return -1;
  }

  // The rules kept: those naming a result pair that does not fail. Each pair is judged once, against its bounds as
  // their texts carry them.
  const double odds = odds_;
  const double narrowing = odds - kOddsMargin;
  const auto fails = [&](int pair) {
    const int column = index_.pairColumn(pair);
    // The last class of a column stands for values outside its intervals; the classes before it
    // are the intervals.
    const int outOfBounds = classCounts_[column] - 1;
    const double v = values[column];
    if (index_.pairClass(pair) == outOfBounds) {
      // Out of bounds fails for a value well inside any interval, scaled about its middle by the odds.
      const int first = index_.pairOf(column, 0);
      for (int k = 0; k < outOfBounds; ++k) {
        const auto [lo, hi] = pairBounds_[first + k];
        const double mid = (lo + hi) / 2;
        // Interval 10 to 20 at odds 2 is stretched to 5 to 25, so 24 fails an out-of-bounds
        // result. Higher odds make both kinds of result easier to fail.
        if (mid + (lo - mid) * odds < v && v < mid + (hi - mid) * odds) return true;
      }
      return false;
    }
    const auto [lo, hi] = pairBounds_[pair];
    const double mid = (lo + hi) / 2;
    // Here the odds shrink the interval: 10 to 20 at odds 2 becomes about 12.5 to 17.5, so 18
    // fails. At odds 1 the margin makes it slightly wider than learned, which keeps a value
    // exactly on a bound from failing. NaN fails neither comparison.
    return v < mid + (lo - mid) / narrowing || v > mid + (hi - mid) / narrowing;
  };
  std::vector<std::uint64_t> kept(words, 0);
  for (const int pair : index_.resultPairs()) {
    // The result's pairs are alternatives, so one that holds is enough to keep the rule; a rule is
    // violated when every one fails.
    if (fails(pair)) continue;
    for (const std::uint32_t rule : index_.resultRules(pair)) mark(kept, rule);
  }

  // The violated rules in rule order. The i-th overwrites the i-th set the list held, so the sets' storage is made
  // only for more rules than a check reported before; sets left over are put aside for later.
  const auto fill = [](std::vector<int>& to, const int* from, std::uint32_t count) {
    if (to.size() != count) to.resize(count);
    int* const out = to.data();
    for (std::uint32_t i = 0; i < count; ++i) out[i] = from[i];
  };
  int applicable = 0;
  std::size_t used = 0;
  for (std::size_t w = 0; w < words; ++w) {
    applicable += std::popcount(applies[w]);
    // Clearing the lowest set bit each time yields the rules in ascending order: bits 10100 give
    // rule 2, then rule 4 of the word.
    for (std::uint64_t broken = applies[w] & ~kept[w]; broken != 0; broken &= broken - 1) {
      const int rule = static_cast<int>(w * 64) + std::countr_zero(broken);
      if (used == violated->size()) {
        if (spare != nullptr && !spare->empty()) {
          violated->push_back(std::move(spare->back()));
          spare->pop_back();
        } else {
          violated->emplace_back();
        }
      }
      RuleColumnSet& set = (*violated)[used++];
      const RuleIndex::ColumnsOfRule& columns = index_.columnsOf(rule);
      // The index stores a rule's condition columns first and its result columns right after them.
      const int* const first = index_.columns() + columns.first;
      fill(set.conditions, first, columns.conditions);
      fill(set.results, first + columns.conditions, columns.results);
    }
  }
  // Drops the sets of an earlier check that this one did not overwrite.
  keepOnly(used);

  // Must come before the return of 0: the plug-in's check takes an empty text to mean that nothing
  // is violated.
  message->clear();
  if (used == 0) return 0;
  const int broken = static_cast<int>(used);
  // The share of applicable rules that are violated, cut to a whole percentage: 3 of 8 gives 37. A
  // violated rule is itself applicable, so the divisor is not zero here.
  const int score = static_cast<int>(static_cast<double>(broken) / applicable * 100);
  message->append(" Zantrix: ").append(decimal(broken)).append(" of ").append(decimal(applicable));
  message->append(" rules is anomal. ");
  return score;
}

// The order and widths written here are the ones loadState reads, so the two must change together.
// The index and bounds are not stored, as they can be rebuilt.
void RuleAnalyzer::saveState(ByteWriter& out) const {
  out.putF64(probabilityThreshold_);
  out.putF64(fisherThreshold_);
  out.putI32(static_cast<std::int32_t>(rules_.size()));
  for (const auto& rule : rules_) {
    out.putF64(rule.probability);
    out.putF64(rule.pValue);
    writePairs(out, rule.results);
    writePairs(out, rule.conditions);
  }
  out.putI32(scaleCount_);
  for (int c = 0; c < scaleCount_; ++c) scales_[c]->saveScale(out);
  out.putF64(odds_);
}

// Reads into local variables and replaces the members only after the last check, so a state
// refused by any check leaves the analyzer as it was.
void RuleAnalyzer::loadState(ByteReader& in) {
  double probabilityThreshold = 0.0;
  double fisherThreshold = 0.0;
  std::int32_t ruleCount = 0;
  if (!in.getF64(&probabilityThreshold) || !in.getF64(&fisherThreshold) || !in.getI32(&ruleCount)) badState();
  // A rule takes at least 24 bytes, so 240 bytes left allow at most 10 rules; this precedes the
  // allocation.
  if (ruleCount < 0 || static_cast<std::size_t>(ruleCount) > in.remaining() / kMinRuleBytes) badState();
  std::vector<Rule> rules(ruleCount);
  for (auto& rule : rules) {
    if (!in.getF64(&rule.probability) || !in.getF64(&rule.pValue)) badState();
    rule.results = readPairs(in);
    rule.conditions = readPairs(in);
  }
  std::int32_t scaleCount = 0;
  if (!in.getI32(&scaleCount) || scaleCount < 0 ||
      static_cast<std::size_t>(scaleCount) > in.remaining() / kMinScaleBytes) {
    badState();
  }
  std::vector<std::unique_ptr<Scale>> scales;
  scales.reserve(scaleCount);
  for (std::int32_t c = 0; c < scaleCount; ++c) {
    auto scale = std::make_unique<ClusterScale>();
    scale->loadScale(in);
    scales.push_back(std::move(scale));
  }
  double odds = 0.0;
  // The odds come last, and bytes left over after them mean the stream is not in this format.
  if (!in.getF64(&odds) || in.remaining() != 0) badState();
  // Odds outside what tuning can set would turn the scoring's intervals inside out or divide by zero.
  if (!std::isfinite(odds) || odds <= kOddsMargin) badState();
  // Rules come before scales in the stream, so their columns and classes can be checked only now
  // that the scales are known.
  const auto validPair = [&](const ColumnClass& pair) {
    return pair.column >= 0 && pair.column < scaleCount && pair.classIndex >= 0 &&
           pair.classIndex < scales[pair.column]->classCount();
  };
  for (const auto& rule : rules) {
    for (const auto& pair : rule.results) {
      if (!validPair(pair)) badState();
    }
    for (const auto& pair : rule.conditions) {
      if (!validPair(pair)) badState();
    }
  }
  probabilityThreshold_ = probabilityThreshold;
  fisherThreshold_ = fisherThreshold;
  rules_ = std::move(rules);
  scales_ = std::move(scales);
  scaleCount_ = scaleCount;
  odds_ = odds;
  // Needed before the first check, which would otherwise score with the index of the former rules.
  indexRules();
}

}  // namespace Zantrix
