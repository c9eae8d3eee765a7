// One trained analyzer of the plug-in: a scale per column of its training table and a rule base learned by the
// rule search, the warning level held as odds, and the state file form of all three. The plug-in's exports create,
// cache and drive analyzers; learn runs once on the host's training thread, after which an analyzer is only
// scored and tuned. An analyzer is used by one thread at a time (the analyzer cache serialises its callers).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Zantrix/candidate_rule.h"
#include "Zantrix/parameter_list.h"
#include "Zantrix/resettable.h"
#include "Zantrix/rule_index.h"
#include "Zantrix/scale.h"
#include "shared/byte_codec.h"
#include "shared/plugin_library.h"
#include "shared/progress_indicator.h"

namespace Zantrix {

// One rule of the rule base: it holds when every condition pair holds and at least one result pair holds.
struct Rule {
  std::vector<ColumnClass> results;
  std::vector<ColumnClass> conditions;
  double probability = 0.0;
  double pValue = 0.0;

  bool operator==(const Rule&) const = default;
};

class AnalyzerEngine {
 public:
  // Appends the analyzer's state file form.
  virtual void saveState(ByteWriter& out) const = 0;
  // Replaces the analyzer's state with the one at the reader's position, which must be all that remains. Throws
  // LoadDataException for a form that ends early, has bytes after it, or names columns, classes or odds the
  // analyzer cannot use; the analyzer is then unchanged.
  virtual void loadState(ByteReader& in) = 0;
  // A constant that names the class of the analyzer.
  virtual const TypeId& getTypeId() const = 0;
  // Learns scales and rules from the statistics table at `path`, storing progress into `progress`. Throws
  // LoadDataException for a table that cannot be read as one (see RuleAnalyzer::learn).
  virtual void learn(const char* path, ProgressIndicator& progress) = 0;
  // rate -1 returns the current level; a rate in [0, 1] (clamped to [0.0001, 0.9999]) sets the odds and returns
  // the odds in force before; any other rate returns -1.
  virtual double tuneOdds(double rate) = 0;
  // Scores `values` (one per column): returns -1 when they cannot be scored (fewer values than columns, a rule
  // naming a class its column lacks), else the score 0 to 100, with the message in *message (empty when no rule
  // is violated) and *violated holding one RuleColumnSet per violated rule, in rule order (empty after -1). The
  // sets *violated held before are overwritten in place, so a check that reports as many rules as the one before
  // allocates nothing; sets it no longer needs go to *spare, when given, and are taken back from there.
  virtual int checkValues(const std::vector<double>& values, std::string* message, std::vector<RuleColumnSet>* violated,
                          std::vector<RuleColumnSet>* spare = nullptr) const = 0;
  virtual const ParameterList& getParameters() const = 0;
  virtual ~AnalyzerEngine() = default;
};

class RuleAnalyzer : public AnalyzerEngine, public Resettable {
 public:
  // An empty analyzer, to be read from a state file: the parameter list holds its defaults.
  RuleAnalyzer();
  // An analyzer to be learned with these settings, odds 1.
  RuleAnalyzer(double probabilityThreshold, double fisherThreshold, int eras, const std::string& rulesFileName);
  ~RuleAnalyzer() override;
  RuleAnalyzer(RuleAnalyzer&&) = default;
  RuleAnalyzer& operator=(RuleAnalyzer&&) = default;

  void saveState(ByteWriter& out) const override;
  void loadState(ByteReader& in) override;
  const TypeId& getTypeId() const override;
  // Reads the table once, whole: the frequencies of every column's value texts build the scales, which then
  // classify its cells (as the table loader would) for the rule search. Throws LoadDataException when the
  // table cannot be opened ("File not found <path>."), has no columns, a line too long to read, a row with too few
  // fields or a field that is not a finite number ("Bad csv file format"), or no rows ("no rows in statistic file").
  // A table the loader rejects afterwards (a row with too many fields) ends learning without rules instead.
  void learn(const char* path, ProgressIndicator& progress) override;
  double tuneOdds(double rate) override;
  int checkValues(const std::vector<double>& values, std::string* message, std::vector<RuleColumnSet>* violated,
                  std::vector<RuleColumnSet>* spare = nullptr) const override;
  const ParameterList& getParameters() const override { return parameters_; }
  bool reset() override;

  double odds() const { return odds_; }
  // Sets the odds as they stand, unclamped: to put back odds that tuneOdds replaced when the tuned state could not
  // be stored, and for tests.
  void setOdds(double odds) { odds_ = odds; }
  int eras() const { return eras_; }
  const std::string& rulesFileName() const { return rulesFileName_; }
  double probabilityThreshold() const { return probabilityThreshold_; }
  double fisherThreshold() const { return fisherThreshold_; }
  const std::vector<Rule>& rules() const { return rules_; }
  int scaleCount() const { return scaleCount_; }
  const Scale& scale(int c) const { return *scales_[c]; }

  // Replaces the scales and the rule base; for tests and benchmarks that need an analyzer of known shape.
  void setModel(std::vector<std::unique_ptr<Scale>> scales, std::vector<Rule> rules);
  // The seed of the rule search; by default the current time in seconds.
  void setSearchSeed(std::uint32_t seed) { searchSeed_ = seed; }

 private:
  void writeRuleLine(std::FILE* file, const Rule& rule) const;
  // Lays the rules out for checks; called whenever the scales or the rules change.
  void indexRules();

  double odds_ = 1.0;
  int eras_ = 10000;
  ParameterList parameters_;
  std::vector<Rule> rules_;
  int scaleCount_ = 0;
  std::vector<std::unique_ptr<Scale>> scales_;
  double probabilityThreshold_ = 0.999;
  double fisherThreshold_ = 0.05;
  std::string rulesFileName_;
  std::optional<std::uint32_t> searchSeed_;
  std::vector<int> classCounts_;  // each column's classes
  RuleIndex index_;
  // Each pair's interval bounds as their texts carry them (0 for out-of-bounds classes).
  std::vector<std::pair<double, double>> pairBounds_;
};

}  // namespace Zantrix
