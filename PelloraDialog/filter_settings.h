// What the filter panel of the notification dialog edits: a message filter's type, matching method and value, as
// the panel's lists and boxes hold them. It offers the methods each type allows, the help text of the chosen type
// and method, the logs and a log's counters for the counter types (from the counters store), checks the input and
// copies it into a filter, leaving the filter's switch and its place in the tree alone. The same object serves the
// small dialog that asks for a new filter. Used by the dialog's window thread; reads the registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Pellora/filter_tree.h"
#include "PelloraDialog/panel_input.h"

class FilterSettings {
 public:
  // The ids of the panel's controls, which InputError::field names.
  static constexpr int kTypeList = 32835;
  static constexpr int kMethodList = 32836;
  static constexpr int kLogList = 32837;
  static constexpr int kCounterBox = 32838;
  static constexpr int kValueBox = 32839;

  // The type names in the order of the type list, and the method names.
  static const std::vector<std::string>& typeNames();
  static const std::vector<std::string>& methodNames();
  // The name of a filter type or method code, or "" for another code; the code of a name, or 0.
  static std::string typeName(int filterType);
  static std::string methodName(int matchMethod);
  static int typeCode(const std::string& name);
  static int methodCode(const std::string& name);

  // The settings of a new filter: "Log title", "Contain substring", an empty value.
  FilterSettings();
  // The settings of `filter`: its type, its method (or "Equal (==)" when the type does not allow it), its level or
  // pattern as the value, and for a counter type the title stored for its counter id in the counter box.
  explicit FilterSettings(const MessageFilter& filter);

  // Chooses a type: the methods become those the type allows and the first of them is chosen, the value is
  // emptied, and for a counter type the log list is read again with the counter list left empty until a log is
  // chosen. A name that is no type changes nothing.
  void chooseType(const std::string& name);
  // Chooses a method; the help text follows it.
  void chooseMethod(const std::string& name);
  // Chooses the log at `index` of `logs`; the counter list becomes that log's counters (none when it has none or
  // cannot be read), the first of them in the counter box.
  void chooseLog(std::size_t index);

  // Whether the chosen type is one of the counter types, which show the log and counter lists instead of the value.
  bool showsCounterLists() const;
  // The help text for the chosen type and method ("" for none).
  std::string helpText() const;

  // The message of the first refused control, or nullopt: the type, the method the type allows, then for a
  // counter type the counter box (shorter than 256 characters, not empty, a counter the store knows) and for the
  // others the value (shorter than 256 characters, not empty, one line; for "Warning level" digits only, below 256).
  std::optional<InputError> validate() const;
  // Validates, then copies type, method and value into `target` (its switch and parent stay). Returns
  // kApplyInvalid (*error set when given), kApplyUnchanged or kApplyChanged.
  int apply(MessageFilter& target, InputError* error = nullptr) const;
  // A new filter with these settings (switched on), or nullptr when validate refuses them.
  std::unique_ptr<MessageFilter> makeFilter(InputError* error = nullptr) const;
  // Whether applying would change `filter`.
  bool differsFrom(const MessageFilter& filter) const;

  std::string type;    // the chosen type name
  std::string method;  // the chosen method name
  std::vector<std::string> methods;
  std::string value;
  std::vector<std::string> logs;
  std::optional<std::size_t> logIndex;
  std::vector<std::string> counters;
  std::string counterTitle;  // the counter box's editable field

 private:
  // The filter these settings describe, without checks.
  std::unique_ptr<MessageFilter> build() const;
  void readLogs();
};
