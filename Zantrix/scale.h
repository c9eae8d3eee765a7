// A column scale: turns the values of one statistics column into classes. Classes 0 to n - 1 are the scale's
// intervals in ascending order, class n is the out-of-bounds class of every value outside them. The analyzer owns
// one scale per column; the table loader classifies training cells with it and the analyzer fresh values.
// A scale is built or read once and then only read, so const use from several threads is safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Zantrix/resettable.h"
#include "shared/byte_codec.h"

namespace Zantrix {

using TypeId = std::array<std::uint8_t, 16>;

class Scale : public Resettable {
 public:
  // Appends the scale's record of the state file.
  virtual void saveScale(ByteWriter& out) const = 0;
  // Replaces the scale with the record at the reader's position. Throws LoadDataException when the record ends early.
  virtual void loadScale(ByteReader& in) = 0;
  // A constant that names the class of the scale.
  virtual const TypeId& getTypeId() const = 0;
  // Learns the scale from the frequency of each value text of the column (texts as written, frequencies summing to
  // 1). Returns true.
  virtual bool buildScale(const std::map<std::string, double>& frequencies, int rowCount) = 0;
  // The number of classes, out-of-bounds included (intervals + 1).
  virtual int classCount() const = 0;
  // The class of the number the text starts with (a text without a number reads as 0).
  virtual int classify(std::string_view text) const = 0;
  // "(lower,upper)" with six decimals for an interval class, "(out of bounds)" for the last class, nothing for a
  // class outside the scale.
  virtual std::optional<std::string> intervalText(int cls) const = 0;
  virtual double mean() const = 0;
  virtual double variance() const = 0;
  ~Scale() override = default;

  // The class of `value`, as classify gives it for a text holding exactly that number.
  virtual int classifyNumber(double value) const = 0;
  // The class of `value` printed with six decimals ("%f"), as classify gives it for that text.
  virtual int classifySixDecimals(double value) const = 0;
  // The bounds of interval class `cls` as its interval text carries them (six decimals), which is what the scoring
  // compares fresh values with. Returns false for the out-of-bounds class and classes outside the scale.
  virtual bool textBounds(int cls, double* lower, double* upper) const = 0;
};

}  // namespace Zantrix
