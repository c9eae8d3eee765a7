/*
 * Implements a tagged value: type_ decides which of the text, integer or real fields count, and
 * the value setters, value getters, comparison and text forms consult it first. Both copy
 * operations go through assign, which builds a separate object and moves it in. setFromText checks
 * typed input against the limits, while the setValue overloads store without looking at them.
 * registryText writes title and value as one item, and fromRegistryText reads it back leniently
 * through leadingInt32 and leadingDouble, so an unreadable number becomes 0 rather than an error.
 * Numbers are converted with from_chars and to_chars, which ignore the locale.
 */
#include "shared/parameter.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace {

// The registry kept each item in a buffer of 2056 bytes; longer items are cut so that they read back the same way
// on every side.
constexpr std::size_t kMaxItemLength = 2055;

// Texts of a parameter are C texts on both sides of the plug-in boundary; anything after a NUL would be lost in the
// registry anyway.
std::string cText(std::string_view text) {
  // Without a NUL the whole view is copied; "ab", NUL, "cd" gives "ab".
  const auto nul = text.find('\0');
  return std::string(nul == std::string_view::npos ? text : text.substr(0, nul));
}

// Plain comparisons keep this independent of the locale and defined for negative char values,
// which the C library's isdigit does not accept.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
// The six characters that isspace accepts in the C locale.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What the C library's atoi reads from a stored item, in the C locale: leading blanks, a sign, digits, the rest
// ignored; no digits gives 0. A number beyond the 32-bit range saturates instead of wrapping.
std::int32_t leadingInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  // At most one sign is consumed, so "+-5" stops at the second sign and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping just past 2^32 keeps the 64-bit sum from overflowing on a long run of digits, and
    // the value is by then certain to saturate below. "99999999999" leaves the loop at 9999999999
    // and returns INT32_MAX.
    if (value > INT64_C(1) << 32) break;
  }
  // The sign is applied before the limits are tested, so "-2147483648" comes through exactly
  // although its magnitude does not fit in 32 bits.
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// What atof reads from a stored item, in the C locale: leading blanks, an optional "+", then the longest number;
// nothing readable (or out of the double range) gives 0.
double leadingDouble(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '+') {
    // from_chars takes no "+" of its own; atof takes exactly one sign.
    if (++i < text.size() && text[i] == '-') return 0.0;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)ptr;
  // Trailing text is no error: "2.5abc" gives 2.5. The end pointer is therefore not examined,
  // unlike in the integer branch of setFromText.
  return ec == std::errc() ? value : 0.0;
}

}  // namespace

Parameter::Parameter() = default;

// The members start at their defaults, so assign works on a valid EMPTY object. If it throws, no
// new parameter comes into being.
Parameter::Parameter(const Parameter& other) {
  assign(other);
}

Parameter::Parameter(Parameter&& other) noexcept {
  *this = std::move(other);
}

Parameter& Parameter::operator=(const Parameter& other) {
  assign(other);
  return *this;
}

Parameter& Parameter::operator=(Parameter&& other) noexcept {
  // Without this test a self-move would go on to clear its own texts and turn itself EMPTY.
  if (this == &other) return *this;
  text_ = std::move(other.text_);
  secondText_ = std::move(other.secondText_);
  intValue_ = other.intValue_;
  intSecondValue_ = other.intSecondValue_;
  intMinimum_ = other.intMinimum_;
  intMaximum_ = other.intMaximum_;
  intStep_ = other.intStep_;
  floatValue_ = other.floatValue_;
  floatSecondValue_ = other.floatSecondValue_;
  floatMinimum_ = other.floatMinimum_;
  floatMaximum_ = other.floatMaximum_;
  type_ = other.type_;
  title_ = std::move(other.title_);
  description_ = std::move(other.description_);
  // A moved-from string is valid but its content is unspecified, so the value texts are cleared
  // explicitly. The numbers stay behind, hidden by the EMPTY type.
  other.text_.clear();
  other.secondText_.clear();
  other.type_ = EMPTY;
  return *this;
}

Parameter::Parameter(std::string_view title, std::string_view description, std::string_view value,
                     std::string_view secondValue)
    : text_(cText(value)),
      secondText_(cText(secondValue)),
      type_(STRING),
      title_(cText(title)),
      description_(cText(description)) {}

// The value is stored as given, even outside minimum and maximum; the same holds for the INT
// constructor.
Parameter::Parameter(std::string_view title, std::string_view description, double value, double secondValue,
                     double minimum, double maximum)
    : floatValue_(value),
      floatSecondValue_(secondValue),
      floatMinimum_(minimum),
      floatMaximum_(maximum),
      type_(FLOAT),
      title_(cText(title)),
      description_(cText(description)) {}

Parameter::Parameter(std::string_view title, std::string_view description, std::int32_t value, std::int32_t secondValue,
                     std::int32_t minimum, std::int32_t maximum, std::int32_t step)
    : intValue_(value),
      intSecondValue_(secondValue),
      intMinimum_(minimum),
      intMaximum_(maximum),
      intStep_(step),
      type_(INT),
      title_(cText(title)),
      description_(cText(description)) {}

Parameter::~Parameter() = default;

void Parameter::setValue(std::string_view text) {
  if (type_ != STRING) throw 1;
  text_ = cText(text);
}

// The limits are not consulted here; setFromText is the entry that enforces them.
void Parameter::setValue(double value) {
  if (type_ != FLOAT) throw 1;
  floatValue_ = value;
}

void Parameter::setValue(std::int32_t value) {
  if (type_ == INT) {
    intValue_ = value;
  } else if (type_ == FLOAT) {
    // Every 32-bit integer is exactly representable as a double, so nothing is rounded.
    floatValue_ = value;
  } else {
    throw 1;
  }
}

void Parameter::assign(const Parameter& other) {
  if (this == &other) {
    // Self-assignment of an EMPTY parameter throws like any other EMPTY source, so callers see one
    // rule.
    if (type_ == EMPTY) throw 1;
    return;
  }
  // Build the copy apart and move it in: an allocation that fails half way leaves this parameter as it was.
  Parameter copy;
  copy.title_ = other.title_;
  copy.description_ = other.description_;
  // Only the fields that belong to the source's type are taken; the others keep their defaults, so
  // stale numbers left by a move or by clear do not spread.
  switch (other.type_) {
    case STRING:
      copy.text_ = other.text_;
      copy.secondText_ = other.secondText_;
      break;
    case INT:
      copy.intValue_ = other.intValue_;
      copy.intSecondValue_ = other.intSecondValue_;
      copy.intMinimum_ = other.intMinimum_;
      copy.intMaximum_ = other.intMaximum_;
      copy.intStep_ = other.intStep_;
      break;
    case FLOAT:
      copy.floatValue_ = other.floatValue_;
      copy.floatSecondValue_ = other.floatSecondValue_;
      copy.floatMinimum_ = other.floatMinimum_;
      copy.floatMaximum_ = other.floatMaximum_;
      break;
    default:
      break;
  }
  // A type value outside the three storable ones is turned into EMPTY and so ends in the throw
  // below.
  copy.type_ = other.type_ == STRING || other.type_ == INT || other.type_ == FLOAT ? other.type_ : EMPTY;
  *this = std::move(copy);
  if (type_ == EMPTY) throw 1;
}

ParameterType Parameter::getType() const {
  return type_;
}

const char* Parameter::getTitle() const {
  return title_.c_str();
}

const char* Parameter::getDescription() const {
  return description_.c_str();
}

// The numeric fields keep their old contents, but the getters answer 0 once the type is EMPTY. The
// setters then throw, so the parameter becomes usable again only by assignment.
void Parameter::clear() {
  text_.clear();
  secondText_.clear();
  type_ = EMPTY;
}

bool Parameter::setFromText(std::string_view text) {
  switch (type_) {
    case STRING:
      text_ = cText(text);
      return true;
    case INT: {
      // The first character must be a digit or a minus, which refuses empty text, blanks and a
      // leading plus.
      if (text.empty() || !(text[0] == '-' || isDigit(text[0]))) return false;
      for (std::size_t i = 1; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
      }
      std::int32_t number = 0;
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      // Out of range is refused: wrapping "4294967301" to 5 would store a number nobody typed.
      if (ec != std::errc() || ptr != text.data() + text.size()) return false;
      if (number < intMinimum_ || number > intMaximum_) return false;
      // The subtraction is done in 64 bits because the distance between two 32-bit integers can
      // reach 4294967295, which still fits in uint32. It cannot be negative after the limit check.
      // With minimum 10 and step 5, "20" has offset 10 and is stored, while "22" has offset 12 and
      // is refused.
      const auto offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(number) - intMinimum_);
      const auto step = static_cast<std::uint32_t>(intStep_);
      // A parameter read back from the registry has a step of 0: then only the limits apply.
      if (step != 0 && offset % step != 0) return false;
      intValue_ = number;
      return true;
    }
    case FLOAT: {
      if (text.empty() || !(text[0] == '-' || isDigit(text[0]))) return false;
      bool seenPoint = false;
      // After the first character only digits and one point may follow, so exponents such as "1e5"
      // are refused, as are "inf" and "nan". "5." and "-.5" are accepted, but ".5" fails the test
      // on its first character.
      for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '.' && !seenPoint) {
          seenPoint = true;
        } else if (!isDigit(text[i])) {
          return false;
        }
      }
      // A sign with no digits ("-", "-.") reads as 0, as the C library's atof gives it.
      double number = 0;
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      (void)ptr;
      if (ec == std::errc::result_out_of_range) return false;
      if (ec != std::errc()) number = 0;
      // Written as a negated "inside" test so that a NaN limit refuses every number instead of
      // letting all of them through.
      if (!(number >= floatMinimum_ && number <= floatMaximum_)) return false;
      floatValue_ = number;
      return true;
    }
    default:
      return false;
  }
}

bool Parameter::registryText(std::string* item) const {
  std::string text;
  switch (type_) {
    case STRING:
      text = "STRING " + title_ + "=" + text_;
      break;
    case INT: {
      // The longest 32-bit value, "-2147483648", takes 11 characters.
      char digits[16];
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, intValue_);
      (void)ec;
      text = "INT " + title_ + "=" + std::string(digits, end);
      break;
    }
    case FLOAT: {
      // Five decimals of the largest double take about 316 characters.
      char digits[400];
      // Fixed notation with five decimals rounds, so 0.1234567 is stored as "0.12346" and reads
      // back as that shorter number.
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, floatValue_, std::chars_format::fixed, 5);
      (void)ec;
      text = "FLOAT " + title_ + "=" + std::string(digits, end);
      break;
    }
    default:
      return false;
  }
  // The cut falls on the end of the item, so a very long title can shorten or remove the value.
  if (text.size() > kMaxItemLength) text.resize(kMaxItemLength);
  *item = std::move(text);
  return true;
}

bool Parameter::fromRegistryText(std::string_view item, Parameter* out) {
  // The blank belongs to each prefix, so "INTEGER x=1" does not match.
  constexpr std::string_view kInt = "INT ";
  constexpr std::string_view kFloat = "FLOAT ";
  constexpr std::string_view kString = "STRING ";
  ParameterType type;
  std::string_view rest;
  if (item.starts_with(kInt)) {
    type = INT;
    rest = item.substr(kInt.size());
  } else if (item.starts_with(kFloat)) {
    type = FLOAT;
    rest = item.substr(kFloat.size());
  } else if (item.starts_with(kString)) {
    type = STRING;
    rest = item.substr(kString.size());
  } else {
    return false;
  }
  // The first "=" ends the title, so a text value may contain more of them: "STRING a=b=c" gives
  // title "a" and value "b=c".
  const auto equals = rest.find('=');
  const std::string_view title = rest.substr(0, equals);
  // Without "=", adding 1 to npos would wrap to 0 and return the title as the value, so that case
  // is handled apart. The title above needs no such care, since substr with npos takes everything.
  const std::string_view value = equals == std::string_view::npos ? std::string_view() : rest.substr(equals + 1);
  // The argument count selects the constructor: seven make an INT, six a FLOAT and four a STRING.
  if (type == INT) {
    *out = Parameter(title, "", leadingInt32(value), 0, 0, 0, 0);
  } else if (type == FLOAT) {
    *out = Parameter(title, "", leadingDouble(value), 0.0, 0.0, 0.0);
  } else {
    *out = Parameter(title, "", value, "");
  }
  return true;
}

// Never returns null. The pointer refers to the parameter's own text, so it must not be kept
// across a change or the parameter's destruction.
const char* Parameter::getStringValue() const {
  return type_ == STRING ? text_.c_str() : "";
}
const char* Parameter::getStringSecondValue() const {
  return type_ == STRING ? secondText_.c_str() : "";
}
std::int32_t Parameter::getIntValue() const {
  return type_ == INT ? intValue_ : 0;
}
std::int32_t Parameter::getIntSecondValue() const {
  return type_ == INT ? intSecondValue_ : 0;
}
std::int32_t Parameter::getIntMinimum() const {
  return type_ == INT ? intMinimum_ : 0;
}
std::int32_t Parameter::getIntMaximum() const {
  return type_ == INT ? intMaximum_ : 0;
}
std::int32_t Parameter::getIntStep() const {
  return type_ == INT ? intStep_ : 0;
}
double Parameter::getFloatValue() const {
  return type_ == FLOAT ? floatValue_ : 0.0;
}
double Parameter::getFloatSecondValue() const {
  return type_ == FLOAT ? floatSecondValue_ : 0.0;
}
double Parameter::getFloatMinimum() const {
  return type_ == FLOAT ? floatMinimum_ : 0.0;
}
double Parameter::getFloatMaximum() const {
  return type_ == FLOAT ? floatMaximum_ : 0.0;
}

// Numbers are compared exactly, without tolerance, so a FLOAT parameter holding a NaN is not even
// equal to itself.
bool Parameter::operator==(const Parameter& other) const {
  if (type_ != other.type_ || title_ != other.title_ || description_ != other.description_) return false;
  switch (type_) {
    case STRING:
      return text_ == other.text_ && secondText_ == other.secondText_;
    case INT:
      return intValue_ == other.intValue_ && intSecondValue_ == other.intSecondValue_ &&
             intMinimum_ == other.intMinimum_ && intMaximum_ == other.intMaximum_ && intStep_ == other.intStep_;
    case FLOAT:
      return floatValue_ == other.floatValue_ && floatSecondValue_ == other.floatSecondValue_ &&
             floatMinimum_ == other.floatMinimum_ && floatMaximum_ == other.floatMaximum_;
    // Two EMPTY parameters are equal once title and description match; leftover numbers are
    // ignored.
    default:
      return true;
  }
}
