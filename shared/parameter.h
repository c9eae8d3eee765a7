// One named, typed analyzer setting: a text, an integer with limits and a step, or a real number with limits.
// Plug-ins hand out their defaults as a std::vector<Parameter> and receive the chosen ones at training; the control
// panel edits them and the store keeps them in the analyzer record's `parameters` value as "INT ", "FLOAT " and
// "STRING " items (registryText, fromRegistryText).
//
// The class crosses the dlopen boundary between a host and a plug-in as an object with virtual functions; both sides
// are built by the same compiler from this header, so they agree on its layout. A Parameter is a value: copies own
// their own texts. Use of a setter, or assign, on a parameter of another type throws the int 1, which hosts and
// plug-ins rely on to spot a wrong list. One Parameter is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum ParameterType : int { STRING = 0, INT = 1, FLOAT = 2, EMPTY = 3 };

class Parameter {
 public:
  // EMPTY, with an empty title and description.
  Parameter();
  // Starts EMPTY and assigns `other`, so copying an EMPTY parameter throws the int 1 (a list holding one is wrong).
  Parameter(const Parameter& other);
  // Moves never throw, so a vector can grow whatever it holds; the moved-from parameter is left EMPTY.
  Parameter(Parameter&& other) noexcept;
  // The same as assign(other); sound for self-assignment. Throws the int 1 for an EMPTY source.
  Parameter& operator=(const Parameter& other);
  Parameter& operator=(Parameter&& other) noexcept;

  // STRING. Texts are taken up to their first NUL, as everywhere a parameter's text is stored.
  Parameter(std::string_view title, std::string_view description, std::string_view value, std::string_view secondValue);
  // FLOAT.
  Parameter(std::string_view title, std::string_view description, double value, double secondValue, double minimum,
            double maximum);
  // INT.
  Parameter(std::string_view title, std::string_view description, std::int32_t value, std::int32_t secondValue,
            std::int32_t minimum, std::int32_t maximum, std::int32_t step);

  // STRING only: replaces the value with a copy of `text`. Throws the int 1 for another type.
  virtual void setValue(std::string_view text);
  // FLOAT only. Throws the int 1 for another type.
  virtual void setValue(double value);
  // INT stores it; FLOAT stores it as a double. Throws the int 1 for STRING and EMPTY.
  virtual void setValue(std::int32_t value);
  // Copies type, title, description and the value fields of that type. An EMPTY source leaves this parameter EMPTY
  // with the source's title and description, then throws the int 1.
  virtual void assign(const Parameter& other);
  virtual ~Parameter();
  // The type; a copy, so no caller can change the type under the value fields.
  virtual ParameterType getType() const;
  // The title as a C text, valid until the parameter changes.
  virtual const char* getTitle() const;
  // The description as a C text, valid until the parameter changes.
  virtual const char* getDescription() const;
  // Drops the texts of a STRING parameter; the type becomes EMPTY. Title and description stay.
  virtual void clear();

  // Checks `text` against the type and limits and stores it. Returns false, changing nothing, for text that is not
  // a number of the type (integers outside the 32-bit range included), a number outside [minimum, maximum], an
  // integer off the step grid from the minimum (a step of 0 checks only the limits), or an EMPTY parameter.
  // Always the C locale.
  bool setFromText(std::string_view text);

  // The registry item: "STRING title=value", "INT title=value" or "FLOAT title=value" with five decimals, cut to
  // 2055 characters. Returns false (item untouched) for an EMPTY parameter, which cannot be stored.
  bool registryText(std::string* item) const;
  // Rebuilds a parameter from a registry item: title and value, an empty description, second value and limits 0.
  // Returns false, `out` untouched, for an item that starts with none of the three prefixes. An item without "="
  // gives a parameter titled with the rest of the item and a zero (or empty) value, so parameter positions hold.
  static bool fromRegistryText(std::string_view item, Parameter* out);

  // The value fields of the current type; another type gives 0 or an empty text.
  const char* getStringValue() const;
  const char* getStringSecondValue() const;
  std::int32_t getIntValue() const;
  std::int32_t getIntSecondValue() const;
  std::int32_t getIntMinimum() const;
  std::int32_t getIntMaximum() const;
  std::int32_t getIntStep() const;
  double getFloatValue() const;
  double getFloatSecondValue() const;
  double getFloatMinimum() const;
  double getFloatMaximum() const;

  // Member-wise equality of the type, texts and the value fields of that type.
  bool operator==(const Parameter& other) const;

 private:
  std::string text_;
  std::string secondText_;
  std::int32_t intValue_ = 0;
  std::int32_t intSecondValue_ = 0;
  std::int32_t intMinimum_ = 0;
  std::int32_t intMaximum_ = 0;
  std::int32_t intStep_ = 0;
  double floatValue_ = 0;
  double floatSecondValue_ = 0;
  double floatMinimum_ = 0;
  double floatMaximum_ = 0;
  ParameterType type_ = EMPTY;
  std::string title_;
  std::string description_;
};
