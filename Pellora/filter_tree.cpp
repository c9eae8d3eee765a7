/*
 * Decides whether an alert passes a tree of conditions, and edits, switches, loads and saves that
 * tree. Matching starts at a gate and works down, stopping as soon as the result is fixed.
 * Switching on runs from a gate to its children, while switching off runs both down and up, so
 * that the flags of parents and children agree. Loading takes the flags from the file instead, and
 * save and loadChildren must agree line by line on the layout.
 */
#include "Pellora/filter_tree.h"

#include <algorithm>

#include "Pellora/profile_stream.h"

namespace {

// Deeper than any tree the dialog lets one build; the loader refuses to recurse further.
constexpr int kMaxGateDepth = 200;

bool isTextType(int filterType) {
  return filterType == MessageFilter::kLogTitle || filterType == MessageFilter::kAnalyzerTitle ||
         filterType == MessageFilter::kDescription;
}

bool isCounterType(int filterType) {
  return filterType == MessageFilter::kBaseCounter || filterType == MessageFilter::kResultCounter;
}

}  // namespace

void FilterNode::switchOff() {
  if (!active_) return;
  // The flag drops before the children are touched: the last child to go off calls back into this
  // node's switchOff, which then returns at once.
  active_ = false;
  switchOffChildren();
  if (parent_ != nullptr && !parent_->anyChildActive()) parent_->switchOff();
}

// ---- FilterGate

bool FilterGate::canSwitchOn() const {
  if (active()) return true;
  if (parent() != nullptr && !parent()->active()) return false;
  // A gate without a filter somewhere below could not keep a child on, so it must stay off.
  return hasFilterBelow();
}

bool FilterGate::switchOn() {
  if (active()) return true;
  if (!canSwitchOn()) return false;
  // Set before the loop, because a child refuses to go on while its parent is off. Since
  // canSwitchOn found a filter below, at least one child does go on.
  active_ = true;
  // A child gate with no filter below it refuses and stays off; that is how it should be.
  for (const auto& child : children_) child->switchOn();
  return true;
}

void FilterGate::switchOffChildren() {
  for (const auto& child : children_) child->switchOff();
}

bool FilterGate::anyChildActive() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& child) { return child->active(); });
}

bool FilterGate::matches(const AlertMessage& alert) const {
  // The empty case must be caught here: any_of over no children would reject every alert, and
  // front() needs a child.
  if (!active() || children_.empty()) return true;
  switch (gateKind_) {
    case kAnd:
      return std::all_of(children_.begin(), children_.end(), [&](const auto& c) { return c->matches(alert); });
    case kOr:
      return std::any_of(children_.begin(), children_.end(), [&](const auto& c) { return c->matches(alert); });
    case kNot:
      // addChild limits a NOT gate to one child, so the first is the whole operand.
      return !children_.front()->matches(alert);
    default:
      return true;
  }
}

int FilterGate::addChild(std::unique_ptr<FilterNode> node) {
  if (node == nullptr) return -1;
  if (gateKind_ == kNot && !children_.empty()) return -1;
  node->parent_ = this;
  FilterNode* added = node.get();
  children_.push_back(std::move(node));
  // The parent link is already set, but this gate is off, so the upward step of switchOff ends
  // here at once.
  if (!active()) added->switchOff();
  return 0;
}

void FilterGate::removeChild(const FilterNode* node) {
  const auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == node; });
  if (it != children_.end()) children_.erase(it);
  // The erased child never went through switchOff, so the check for a remaining active child is
  // made here, and switchOff carries the change on to the parents.
  if (!anyChildActive()) switchOff();
}

void FilterGate::clearChildren() {
  children_.clear();
  // With the children gone there is nothing to switch below; the call clears this gate and lets
  // the parents follow.
  switchOff();
}

FilterNode* FilterGate::childAt(std::size_t index) const {
  return index < children_.size() ? children_[index].get() : nullptr;
}

int FilterGate::indexOfChild(const FilterNode* node) const {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == node) return static_cast<int>(i);
  }
  return -1;
}

bool FilterGate::hasFilterBelow() const {
  for (const auto& child : children_) {
    if (child->kind() == kFilterNode) return true;
    // The cast relies on there being two kinds of node: whatever is not a filter is taken for a
    // gate. A filter counts even when it is off.
    if (static_cast<const FilterGate&>(*child).hasFilterBelow()) return true;
  }
  return false;
}

int FilterGate::load(ProfileReader& in) {
  return loadChildren(in, 0);
}

int FilterGate::loadChildren(ProfileReader& in, int depth) {
  std::int32_t flag = 0;
  std::uint32_t count = 0;
  if (!in.readInt32(&flag)) return -1;
  // The stored switch is taken as it stands: a gate is never switched off here because a child is stored off.
  active_ = flag == 1;
  if (!in.readUint32(&count)) return -1;

  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t kind = 0;
    if (!in.readInt32(&kind)) return -1;
    if (kind == kGateNode) {
      std::int32_t childKind = 0;
      if (!in.readInt32(&childKind)) return -1;
      // The starting gate has depth 0, so gates at depth 200 still load and one at depth 201
      // fails.
      if (depth + 1 > kMaxGateDepth) return -1;
      auto gate = std::make_unique<FilterGate>(childKind);
      const int loaded = gate->loadChildren(in, depth + 1);
      // Attached before the result is checked, so a partly read gate stays in the tree. A further
      // child of a NOT gate is dropped by addChild, but its lines have been consumed and the
      // reader stays in step.
      addChild(std::move(gate));
      if (loaded != 0) return -1;
      continue;
    }

    std::int32_t typeAndMethod[2] = {};
    std::int32_t filterFlag = 0;
    if (!in.readInt32s(typeAndMethod, 2) || !in.readInt32(&filterFlag)) return -1;
    const int filterType = typeAndMethod[0];
    const int method = typeAndMethod[1];
    std::unique_ptr<MessageFilter> filter;
    // Tested before hasValueLine, which is also true for text types, whose value must be read as a
    // whole line and not as a number.
    if (isTextType(filterType)) {
      std::string pattern;
      if (!in.readLine(&pattern)) return -1;
      filter = std::make_unique<MessageFilter>(filterType, method, std::move(pattern));
    } else if (MessageFilter::hasValueLine(filterType)) {
      std::int64_t value = 0;
      if (!in.readInt64(&value)) return -1;
      filter = std::make_unique<MessageFilter>(filterType, method, static_cast<std::uint64_t>(value));
    } else {
      // save writes no value line for a type it does not know, so none is read: reading one would swallow the
      // first line of the next node.
      filter = std::make_unique<MessageFilter>(filterType, method, std::uint64_t{0});
    }
    // The constructor leaves a filter on, so the stored switch is set before addChild applies the
    // gate's own state.
    filter->active_ = filterFlag == 1;
    addChild(std::move(filter));
  }
  return 0;
}

int FilterGate::save(ProfileWriter& out) const {
  // Only a nested gate writes its node kind and gate kind, which the parent's loadChildren reads
  // before building it. The top gate's kind is not stored, so load keeps the one it was
  // constructed with.
  if (parent() != nullptr) {
    out.line("1");
    out.numbers({gateKind_});
  }
  out.line(active() ? "1" : "0");
  out.numbers({static_cast<std::int64_t>(children_.size())});
  for (const auto& child : children_) {
    if (child->save(out) != 0) return -1;
  }
  return out.ok() ? 0 : -1;
}

// ---- MessageFilter

MessageFilter::MessageFilter(int filterType, int matchMethod, std::uint64_t value)
    : FilterNode(true), filterType_(filterType), matchMethod_(matchMethod) {
  if (matchMethod == kContains) return;
  if (isCounterType(filterType)) counterId_ = value;
  // Only the low 8 bits count: 258 becomes level 2.
  if (filterType == kWarningLevel) level_ = static_cast<std::uint8_t>(value & 0xff);
}

MessageFilter::MessageFilter(int filterType, int matchMethod, std::string pattern)
    : FilterNode(true), filterType_(filterType), matchMethod_(matchMethod) {
  if (isTextType(filterType) && (matchMethod == kContains || matchMethod == kEqual)) pattern_ = std::move(pattern);
}

bool MessageFilter::hasValueLine(int filterType) {
  return isCounterType(filterType) || filterType == kWarningLevel || isTextType(filterType);
}

bool MessageFilter::canSwitchOn() const {
  // Unlike a gate, a filter needs nothing below it; only a parent that is off holds it back.
  return active() || parent() == nullptr || parent()->active();
}

bool MessageFilter::switchOn() {
  if (!canSwitchOn()) return false;
  active_ = true;
  return true;
}

bool MessageFilter::matches(const AlertMessage& alert) const {
  if (!active()) return true;
  if (isCounterType(filterType_)) {
    // Ids can only be compared for equality, so a counter filter with another method passes every
    // alert. With kEqual, one hit in any set is enough, and an alert without sets fails.
    if (matchMethod_ != kEqual) return true;
    for (const auto& set : alert.counterSets) {
      const auto& ids = filterType_ == kBaseCounter ? set.conditionIds : set.anomalousIds;
      if (std::find(ids.begin(), ids.end(), counterId_) != ids.end()) return true;
    }
    return false;
  }
  if (filterType_ == kWarningLevel) {
    switch (matchMethod_) {
      case kEqual:
        return alert.level == level_;
      case kMore:
        return alert.level > level_;
      case kLess:
        return alert.level < level_;
      default:
        return true;
    }
  }
  if (isTextType(filterType_)) {
    const std::string& field = filterType_ == kLogTitle        ? alert.logTitle
                               : filterType_ == kAnalyzerTitle ? alert.analyzerTitle
                                                               : alert.description;
    switch (matchMethod_) {
      case kContains:
        // An empty pattern is found in every text, so it passes every alert, whereas kEqual with
        // an empty pattern passes only an empty field.
        return field.find(pattern_) != std::string::npos;
      case kEqual:
        return field == pattern_;
      default:
        return true;
    }
  }
  return true;
}

int MessageFilter::save(ProfileWriter& out) const {
  // The order is node kind, type and method, switch, value. An active filter for levels above 3
  // gives 2, then 3 and 4, then 1, then 3.
  out.line("2");
  out.numbers({filterType_, matchMethod_});
  out.line(active() ? "1" : "0");
  if (isCounterType(filterType_)) {
    // Ids above the signed 64-bit maximum are written as negative numbers, and the loader's cast
    // back restores them: the largest id is stored as -1.
    out.numbers({static_cast<std::int64_t>(counterId_)});
  } else if (filterType_ == kWarningLevel) {
    out.numbers({level_});
  } else if (isTextType(filterType_)) {
    out.textLine(pattern_);
  }
  return out.ok() ? 0 : -1;
}

std::uint64_t MessageFilter::counterId() const {
  return isCounterType(filterType_) ? counterId_ : 0;
}

std::uint8_t MessageFilter::level() const {
  // A 0 can also be a real level, so callers need filterType to tell the two apart.
  return filterType_ == kWarningLevel ? level_ : 0;
}

std::string MessageFilter::pattern() const {
  return isTextType(filterType_) ? pattern_ : std::string();
}

void MessageFilter::copySettings(const MessageFilter& other) {
  // The values are copied raw, including those the type does not use, which the accessors hide.
  filterType_ = other.filterType_;
  matchMethod_ = other.matchMethod_;
  pattern_ = other.pattern_;
  level_ = other.level_;
  counterId_ = other.counterId_;
}
