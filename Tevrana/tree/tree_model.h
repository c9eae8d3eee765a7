// The items of the control-panel tree, without a widget: four roots (the control panel with its three switches,
// the alert messages, the analyzers with the training jobs below them, the logs with their analyzers), each item
// with its kind, text, colour and tooltip. The tree controller builds and reads it, refreshTrainingJobs keeps the
// job rows, and the tree's Qt item model shows it through the Listener, which hears every change before and after
// it is made (the order a Qt model needs for its begin/end calls).
// Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// An item's kind, numbered as its image in the explorer bar's image list; Job is the image count (drawn without an
// icon).
enum TreeItemKind : int {
  kKindControlPanel = 0,
  kKindMessages = 1,
  kKindLog = 2,
  kKindAnalyzer = 3,
  kKindUnused = 4,
  kKindCollecting = 5,
  kKindAnalysis = 6,
  kKindNotification = 7,
  kKindJob = 8
};

// Text colours, 0x00BBGGRR: black marks an enabled switch, an activated analyzer, a log and a running job; grey a
// disabled switch, an analyzer that is not activated and a suspended job. noItemColor: drawn by the view alone.
inline constexpr std::int64_t blackColor = 0x000000;
inline constexpr std::int64_t greyedColor = 0x7F7F7F;
inline constexpr std::int64_t noItemColor = -1;

// An item handle: stable for the item's life, never reused; 0 is no item.
using TreeItemId = int;

class PanelTreeModel {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void beforeInsert(TreeItemId parent, int row) = 0;
    virtual void afterInsert() = 0;
    virtual void beforeRemove(TreeItemId parent, int row) = 0;
    virtual void afterRemove() = 0;
    virtual void changed(TreeItemId item) = 0;
  };

  // Makes the fixed items: the roots in the order Control Panel, Messages, Analyzers (with the jobs root below it),
  // Logs, and the three switches below the Control Panel root, with their texts, kinds and tooltips; the switches
  // start grey until the services are looked at.
  PanelTreeModel();
  PanelTreeModel(const PanelTreeModel&) = delete;
  PanelTreeModel& operator=(const PanelTreeModel&) = delete;

  void setListener(Listener* listener) { listener_ = listener; }

  // The fixed items.
  TreeItemId controlPanelRoot() const { return controlPanelRoot_; }
  TreeItemId messagesRoot() const { return messagesRoot_; }
  TreeItemId analyzersRoot() const { return analyzersRoot_; }
  TreeItemId jobsRoot() const { return jobsRoot_; }
  TreeItemId logsRoot() const { return logsRoot_; }
  TreeItemId collectingItem() const { return collectingItem_; }
  TreeItemId analysisItem() const { return analysisItem_; }
  TreeItemId notificationItem() const { return notificationItem_; }

  // Appends an item under `parent` (0 for a root). Returns its handle.
  TreeItemId insert(TreeItemId parent, TreeItemKind kind, const std::string& text, std::int64_t color = noItemColor);
  // Removes an item with everything below it; a handle that is not an item is ignored.
  void remove(TreeItemId item);

  bool contains(TreeItemId item) const { return items_.count(item) != 0; }
  // For a handle that is not an item: kind Job... callers test contains() first where it matters.
  TreeItemKind kind(TreeItemId item) const;
  const std::string& text(TreeItemId item) const;
  TreeItemId parent(TreeItemId item) const;
  const std::vector<TreeItemId>& children(TreeItemId item) const;  // 0: the roots
  int row(TreeItemId item) const;
  // The item's colour, or noItemColor.
  std::int64_t itemColor(TreeItemId item) const;
  // The tooltip: its own text, else the log text for an item under the logs root, else the analyzer text.
  std::string tooltip(TreeItemId item) const;

  // Changes that the listener hears as changed(item); no notice when nothing changes. Both return whether it did.
  bool setText(TreeItemId item, const std::string& text);
  bool setItemColor(TreeItemId item, std::int64_t color);

  // Whether the view shows the item's children (kept here so that the expansion survives a view being rebuilt).
  bool expanded(TreeItemId item) const;
  void setExpanded(TreeItemId item, bool expanded);

  // Every item in tree order (each item before its children), for tests and the tooltip walk.
  std::vector<TreeItemId> allItems() const;

 private:
  struct Item {
    TreeItemKind kind = kKindJob;
    std::string text;
    std::string tip;
    TreeItemId parent = 0;
    std::vector<TreeItemId> children;
    std::int64_t color = noItemColor;
    bool expanded = false;
  };

  TreeItemId insertWithTip(TreeItemId parent, TreeItemKind kind, const std::string& text, const std::string& tip);
  void collect(TreeItemId item, std::vector<TreeItemId>* out) const;
  void erase(TreeItemId item);

  std::unordered_map<TreeItemId, Item> items_;
  std::vector<TreeItemId> roots_;
  TreeItemId nextId_ = 1;
  Listener* listener_ = nullptr;
  TreeItemId controlPanelRoot_ = 0, messagesRoot_ = 0, analyzersRoot_ = 0, jobsRoot_ = 0, logsRoot_ = 0;
  TreeItemId collectingItem_ = 0, analysisItem_ = 0, notificationItem_ = 0;
};

// The texts of the fixed items and the tooltips.
namespace tree_texts {
inline constexpr char controlPanel[] = "Control Panel";
inline constexpr char collecting[] = "System statistics collecting";
inline constexpr char analysis[] = "System statistics analysis";
inline constexpr char notification[] = "User notificitation";
inline constexpr char messages[] = "Messages";
inline constexpr char analyzers[] = "Analyzers";
inline constexpr char jobs[] = "Current training jobs";
inline constexpr char logs[] = "Logs";
inline constexpr char controlPanelTip[] =
    "Control panel . You can set anomaly detection options and application preferences .";
inline constexpr char collectingTip[] =
    "Statistics collecting . You can enable / disable and configure system statistics collecting .";
inline constexpr char analysisTip[] =
    "Statistics analysis . You can enable / disable and configure system statistics analysis .";
inline constexpr char notificationTip[] =
    "User notification . You can enable / disable and configure system to notify you of anomalies .";
inline constexpr char messagesTip[] =
    "Alert messages . You can view all generated alert messages and use filter options .";
inline constexpr char analyzersTip[] =
    "Analyzers . You can configure it in Control Panel to make anomalies recognized more efficiently .";
inline constexpr char jobsTip[] =
    "Training jobs . Contain currently training analyzers . You can manage this jobs as threads .";
inline constexpr char logsTip[] =
    "Logs . You can add default Windows logs or create your own log by manipulating counters . ";
inline constexpr char logTip[] =
    "Log . Is set of system counters . You can attach analyzers to it to perform analysis .";
inline constexpr char analyzerTip[] =
    "Analyzer . Is instance of analyzing plugin and performs analysis of parent log .";
}  // namespace tree_texts
