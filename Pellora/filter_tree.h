// The filter tree of a notification profile: logic gates (AND, OR, NOT) over message filters, each of which tests
// one field of an alert. It decides which alerts reach the dispatcher's queue; the configuration dialog builds and
// switches it, and the profile file stores it in a line-oriented text form (load / save).
//
// Every node can be switched on and off, and a node that is off lets every alert pass. The switching rules keep
// two things true: no node is on below a gate that is off, and a gate that is on keeps at least one child on.
// A tree is used by one thread at a time; matching does no file or registry work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shared/alert_message.h"

class ProfileReader;
class ProfileWriter;
class FilterGate;

class FilterNode {
 public:
  // What kind() returns, and the number that stands for the node in profile files.
  static constexpr int kGateNode = 1;
  static constexpr int kFilterNode = 2;

  virtual ~FilterNode() = default;
  FilterNode(const FilterNode&) = delete;
  FilterNode& operator=(const FilterNode&) = delete;

  // Whether switchOn would succeed now.
  virtual bool canSwitchOn() const = 0;
  // Switches the node on (a gate: with every child that can be). Returns false, changing nothing, when it may not.
  virtual bool switchOn() = 0;
  // Switches the node off (a gate: with all its children); a parent left with no child on goes off too, and so on
  // upward. A node that is off already is left alone.
  void switchOff();
  // Reads the node's text form after its kind line. Returns 0, or -1 on a missing or unreadable line (what was
  // attached before stays).
  virtual int load(ProfileReader& in) = 0;
  // Writes the node's text form. Returns 0, or -1 when a line cannot be written.
  virtual int save(ProfileWriter& out) const = 0;
  virtual int kind() const = 0;
  // True when the alert passes this node; a node that is off passes every alert.
  virtual bool matches(const AlertMessage& alert) const = 0;

  bool active() const { return active_; }
  FilterGate* parent() const { return parent_; }

 protected:
  explicit FilterNode(bool active) : active_(active) {}
  // The part of switching off that belongs to the kind: a gate switches its children off.
  virtual void switchOffChildren() {}

  bool active_;

 private:
  // A gate sets its children's parent, and the loader gives each node its stored switch.
  friend class FilterGate;
  FilterGate* parent_ = nullptr;
};

class FilterGate : public FilterNode {
 public:
  static constexpr int kAnd = 1;
  static constexpr int kOr = 2;
  static constexpr int kNot = 3;

  // A new gate is off and has no parent and no children.
  explicit FilterGate(int gateKind = kAnd) : FilterNode(false), gateKind_(gateKind) {}

  bool canSwitchOn() const override;
  bool switchOn() override;
  // Reads the active flag, the child count and every child. A gate nested deeper than any dialog builds (a
  // corrupt or hostile file) fails the load instead of exhausting the stack.
  int load(ProfileReader& in) override;
  int save(ProfileWriter& out) const override;
  int kind() const override { return kGateNode; }
  bool matches(const AlertMessage& alert) const override;

  int gateKind() const { return gateKind_; }

  // Appends `node` and owns it; the node is switched off when this gate is off. Returns 0, or -1 (the node is
  // discarded) when this is a NOT gate that already has its child.
  int addChild(std::unique_ptr<FilterNode> node);
  // Deletes `node` when it is a child (any other node changes nothing); then switches this gate off when no child
  // is left on.
  void removeChild(const FilterNode* node);
  // Deletes every child and switches this gate off.
  void clearChildren();

  // The child at `index`, or nullptr past the last.
  FilterNode* childAt(std::size_t index) const;
  // The position of `node` among the children, or -1.
  int indexOfChild(const FilterNode* node) const;
  std::size_t childCount() const { return children_.size(); }
  // Whether any descendant, at any depth, is a MessageFilter.
  bool hasFilterBelow() const;
  // Whether any child is on.
  bool anyChildActive() const;

 private:
  void switchOffChildren() override;
  int loadChildren(ProfileReader& in, int depth);

  int gateKind_;
  std::vector<std::unique_ptr<FilterNode>> children_;
};

class MessageFilter : public FilterNode {
 public:
  // Which alert field a filter tests.
  enum FilterType : int {
    kBaseCounter = 1,    // "Performance counter in base part": the condition ids of every violated rule
    kResultCounter = 2,  // "Performance counter in result part": the anomalous ids of every violated rule
    kWarningLevel = 3,
    kLogTitle = 4,
    kAnalyzerTitle = 5,
    kDescription = 6,
  };
  // How it tests it. 3 is not used.
  enum MatchMethod : int { kContains = 1, kEqual = 2, kMore = 4, kLess = 5 };

  // A filter on a counter id (types 1 and 2) or a level (type 3, the value's low 8 bits); with method 1, or for
  // any other type, the value is not kept. The filter is on and has no parent.
  MessageFilter(int filterType, int matchMethod, std::uint64_t value);
  // A filter on a text (types 4 to 6 with method 1 or 2; otherwise the text is not kept).
  MessageFilter(int filterType, int matchMethod, std::string pattern);

  bool canSwitchOn() const override;
  bool switchOn() override;
  // A filter's lines are read by its gate, which builds it from them; there is nothing left to read.
  int load(ProfileReader&) override { return 0; }
  int save(ProfileWriter& out) const override;
  int kind() const override { return kFilterNode; }
  bool matches(const AlertMessage& alert) const override;

  int filterType() const { return filterType_; }
  int matchMethod() const { return matchMethod_; }
  // The counter id for types 1 and 2, else 0.
  std::uint64_t counterId() const;
  // The level for type 3, else 0.
  std::uint8_t level() const;
  // The pattern for types 4 to 6, else the empty text.
  std::string pattern() const;
  // Takes type, method, pattern, level and counter id from `other`; the switch and the parent stay.
  void copySettings(const MessageFilter& other);

  // Whether a filter of `filterType` has a value line in the text form.
  static bool hasValueLine(int filterType);

 private:
  int filterType_;
  int matchMethod_;
  std::uint8_t level_ = 0;
  std::uint64_t counterId_ = 0;
  std::string pattern_;
};
