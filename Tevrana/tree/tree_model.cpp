/*
 * Stores the items in a hash map by handle and their order in lists of handles: roots_ for the top
 * level, and a child list in each item that has a parent handle pointing back. Insertion and
 * removal change the map and one such list between a before and an after notice, so a listener
 * sees both agree at either end. Text and colour changes are announced once, after the fact.
 * Lookups accept unknown handles and return a default.
 */
#include "Tevrana/tree/tree_model.h"

#include <algorithm>

namespace {
// Shared empties that let children() and text() return a reference even for an unknown handle.
const std::vector<TreeItemId> kNoChildren;
const std::string kNoText;
}  // namespace

PanelTreeModel::PanelTreeModel() {
  using namespace tree_texts;
  // Order matters twice: roots appear in the order they are inserted, and a parent must come
  // before its children, since a root handle that is still 0 would make the child a root. The
  // handles come out as 1 to 8 in this order.
  controlPanelRoot_ = insertWithTip(0, kKindControlPanel, controlPanel, controlPanelTip);
  messagesRoot_ = insertWithTip(0, kKindMessages, messages, messagesTip);
  analyzersRoot_ = insertWithTip(0, kKindAnalyzer, analyzers, analyzersTip);
  jobsRoot_ = insertWithTip(analyzersRoot_, kKindJob, jobs, jobsTip);
  logsRoot_ = insertWithTip(0, kKindLog, logs, logsTip);
  collectingItem_ = insertWithTip(controlPanelRoot_, kKindCollecting, collecting, collectingTip);
  analysisItem_ = insertWithTip(controlPanelRoot_, kKindAnalysis, analysis, analysisTip);
  notificationItem_ = insertWithTip(controlPanelRoot_, kKindNotification, notification, notificationTip);
  for (TreeItemId item : {collectingItem_, analysisItem_, notificationItem_}) items_[item].color = greyedColor;
  for (TreeItemId item : {controlPanelRoot_, analyzersRoot_, jobsRoot_, logsRoot_}) items_[item].expanded = true;
}

TreeItemId PanelTreeModel::insertWithTip(TreeItemId parent, TreeItemKind kind, const std::string& text,
                                         const std::string& tip) {
  const TreeItemId id = insert(parent, kind, text);
  // Needs a parent that exists: insert() returns 0 for an unknown one, and indexing with 0 would
  // create an entry under the "no item" handle.
  items_[id].tip = tip;
  return id;
}

TreeItemId PanelTreeModel::insert(TreeItemId parent, TreeItemKind kind, const std::string& text, std::int64_t color) {
  if (parent != 0 && !contains(parent)) return 0;
  auto& siblings = parent == 0 ? roots_ : items_[parent].children;
  // New items go last, so the row announced is the current sibling count: 0 for the first child.
  if (listener_) listener_->beforeInsert(parent, static_cast<int>(siblings.size()));
  const TreeItemId id = nextId_++;
  Item item;
  item.kind = kind;
  item.text = text;
  item.parent = parent;
  item.color = color;
  items_.emplace(id, std::move(item));
  // `siblings` may have moved with the rehash of items_.
  (parent == 0 ? roots_ : items_[parent].children).push_back(id);
  // The item is stored and listed by now, because a view may query the new row during this call.
  if (listener_) listener_->afterInsert();
  return id;
}

void PanelTreeModel::remove(TreeItemId item) {
  if (!contains(item)) return;
  const TreeItemId parent = items_[item].parent;
  auto& siblings = parent == 0 ? roots_ : items_[parent].children;
  const auto at = std::find(siblings.begin(), siblings.end(), item);
  // The row has to be worked out and announced while the item is still in its parent's list.
  if (listener_) listener_->beforeRemove(parent, static_cast<int>(at - siblings.begin()));
  siblings.erase(at);
  erase(item);
  if (listener_) listener_->afterRemove();
}

// Clears map entries only, descendants first. The child lists vanish with their owners, and
// remove() has already unlinked the topmost item, so the listener hears a single notice for the
// whole subtree.
void PanelTreeModel::erase(TreeItemId item) {
  const std::vector<TreeItemId> children = items_[item].children;
  for (TreeItemId child : children) erase(child);
  items_.erase(item);
}

TreeItemKind PanelTreeModel::kind(TreeItemId item) const {
  const auto found = items_.find(item);
  return found == items_.end() ? kKindJob : found->second.kind;
}

const std::string& PanelTreeModel::text(TreeItemId item) const {
  const auto found = items_.find(item);
  return found == items_.end() ? kNoText : found->second.text;
}

TreeItemId PanelTreeModel::parent(TreeItemId item) const {
  const auto found = items_.find(item);
  return found == items_.end() ? 0 : found->second.parent;
}

const std::vector<TreeItemId>& PanelTreeModel::children(TreeItemId item) const {
  // This is the live list, not a copy: inserting or removing directly under the same item while
  // looping over it invalidates the loop.
  if (item == 0) return roots_;
  const auto found = items_.find(item);
  return found == items_.end() ? kNoChildren : found->second.children;
}

int PanelTreeModel::row(TreeItemId item) const {
  // An unknown handle has parent 0, so the roots are searched in vain and the result is -1. The
  // search is linear in the number of siblings.
  const auto& siblings = children(parent(item));
  const auto at = std::find(siblings.begin(), siblings.end(), item);
  return at == siblings.end() ? -1 : static_cast<int>(at - siblings.begin());
}

std::int64_t PanelTreeModel::itemColor(TreeItemId item) const {
  const auto found = items_.find(item);
  return found == items_.end() ? noItemColor : found->second.color;
}

std::string PanelTreeModel::tooltip(TreeItemId item) const {
  const auto found = items_.find(item);
  if (found == items_.end()) return "";
  if (!found->second.tip.empty()) return found->second.tip;
  // Reached by items added without a tip. One directly under the logs root gets the log text; any
  // other, job rows included, gets the analyzer text.
  return found->second.parent == logsRoot_ ? tree_texts::logTip : tree_texts::analyzerTip;
}

bool PanelTreeModel::setText(TreeItemId item, const std::string& text) {
  const auto found = items_.find(item);
  if (found == items_.end() || found->second.text == text) return false;
  found->second.text = text;
  if (listener_) listener_->changed(item);
  return true;
}

bool PanelTreeModel::setItemColor(TreeItemId item, std::int64_t color) {
  const auto found = items_.find(item);
  if (found == items_.end() || found->second.color == color) return false;
  found->second.color = color;
  if (listener_) listener_->changed(item);
  return true;
}

bool PanelTreeModel::expanded(TreeItemId item) const {
  const auto found = items_.find(item);
  return found != items_.end() && found->second.expanded;
}

// Sends no notice, so a view that is already showing the tree does not learn of the change from
// here.
void PanelTreeModel::setExpanded(TreeItemId item, bool expanded) {
  const auto found = items_.find(item);
  if (found != items_.end()) found->second.expanded = expanded;
}

std::vector<TreeItemId> PanelTreeModel::allItems() const {
  std::vector<TreeItemId> out;
  // For a newly built tree this gives 1, 6, 7, 8, 2, 3, 4, 5: the switches follow the control
  // panel, and the jobs root follows the analyzers.
  for (TreeItemId root : roots_) collect(root, &out);
  return out;
}

void PanelTreeModel::collect(TreeItemId item, std::vector<TreeItemId>* out) const {
  out->push_back(item);
  for (TreeItemId child : children(item)) collect(child, out);
}
