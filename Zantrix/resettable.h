// Something that can be emptied back to its unlearned state: the rule analyzer (rules and scales) and the column
// scales (intervals). The owner calls reset; it is not safe against concurrent use of the object.
#pragma once

namespace Zantrix {

class Resettable {
 public:
  virtual ~Resettable() = default;
  // Empties what was learned or read. Returns true.
  virtual bool reset() = 0;
};

}  // namespace Zantrix
