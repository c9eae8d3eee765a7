// The analyzer's own list of its four parameters ("probability threshold", "fischer threshold", "number of eras",
// "file with rules"), and the parameter lists and default warning levels of the plug-in's profiles, which the
// training wizard offers and hands back to `install`. A ParameterList is used by one thread at a time; the free
// functions build new lists and are safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "shared/parameter.h"

namespace Zantrix {

// Positions of the four parameters in every list the plug-in builds or reads.
enum ParameterIndex : int {
  kProbabilityThreshold = 0,
  kFisherThreshold = 1,
  kNumberOfEras = 2,
  kFileWithRules = 3,
};

class ParameterList {
 public:
  // The analyzer's defaults: 0.999, 0.05, 10000 eras and no rules file.
  ParameterList();
  virtual ~ParameterList() = default;

  // Assigns `parameter` to the first element with its title. Returns false, changing nothing, when none has it.
  virtual bool setByName(const Parameter& parameter);
  // The number of elements.
  virtual int count() const;
  // Assigns the first element titled `title` to *out. Returns false, *out untouched, when none is.
  virtual bool findByName(Parameter* out, const std::string& title) const;
  // Assigns element `index` to *out. Returns false, *out untouched, for an index outside the list.
  virtual bool getByIndex(Parameter* out, int index) const;
  // Removes every element. Returns true.
  virtual bool clear();

  const std::vector<Parameter>& parameters() const { return parameters_; }

 private:
  std::vector<Parameter> parameters_;
};

// The names of the profiles, in the order the wizard lists them.
const std::vector<std::string>& profileNames();

// The four parameters preset by `profile` (compared exactly; an unknown name, the empty one included, gets the
// general defaults), and through *defaultRate, when not null, that profile's default warning level.
std::vector<Parameter> profileParameters(const std::string& profile, double* defaultRate);

}  // namespace Zantrix
