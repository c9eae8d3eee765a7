// The alert messages the control panel holds: the newest messages of the whole alert file (whatever their log),
// newest first, with the messages the last refresh brought in and those it pushed out, so that the list updates
// only the rows that changed. The alert view owns the one instance of the process; the tray tip and the monitor
// read newMessageCount.
//
// Messages are shared: the held, new and evicted lists and every list row hold the same immutable message, so a
// row can never point at a message that is gone. A message is never both held and evicted.
//
// Threads: the lists, N and the loads belong to the window thread, which takes messagesLock() around every use
// (re-entrant, so a handler inside a locked call may take it again). newMessageCount() may be read and reset from
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "shared/alert_file.h"
#include "shared/alert_message.h"

using AlertPtr = std::shared_ptr<const AlertMessage>;

// What one load found.
struct AlertLoadOutcome {
  enum class Root {
    found,         // the root folder was named by `rootDirectory`
    keyMissing,    // the product key does not exist
    valueMissing,  // `rootDirectory` is missing or not a text
  };
  Root root = Root::found;
  bool fileRead = false;  // the alert file existed and could be read
  int recordsRead = 0;    // records taken from the file (the one that matched the newest held included)
  int added = 0;          // messages that went in front of the held ones
  int evicted = 0;        // held messages pushed out at the back
  bool damaged = false;   // the walk met a frame that cannot be a frame still being written
};

class AlertStore {
 public:
  // The default and the range of N, the number of messages to show (one more than N is held).
  static constexpr int kDefaultMessagesToShow = 201;
  static constexpr int kMaxMessagesToShow = 1000;

  // N itself when it is 1 to 1000, else the default 201.
  static int clampMessagesToShow(std::int64_t value);

  AlertStore() = default;
  AlertStore(const AlertStore&) = delete;
  AlertStore& operator=(const AlertStore&) = delete;

  // The process-wide store of the control panel.
  static AlertStore& instance();

  std::recursive_mutex& messagesLock() { return messagesLock_; }

  // N; set clamped to its range.
  int messagesToShow() const { return messagesToShow_; }
  void setMessagesToShow(std::int64_t value) { messagesToShow_ = clampMessagesToShow(value); }
  // The N the last full load used.
  int loadedCount() const { return loadedCount_; }
  void setLoadedCount(int value) { loadedCount_ = value; }

  // Held messages, newest first; at most N + 1.
  const std::vector<AlertPtr>& loadedMessages() const { return loaded_; }
  // The messages the last incremental load put in front of the held ones, newest first (all of them held).
  const std::vector<AlertPtr>& newMessages() const { return new_; }
  // Messages the last incremental load took out of the held ones, oldest last; the list update removes their rows.
  const std::vector<AlertPtr>& evictedMessages() const { return evicted_; }
  void clearEvicted() { evicted_.clear(); }
  // Drops every message (the alert file was deleted): the list must be rebuilt after.
  void clearMessages() {
    loaded_.clear();
    new_.clear();
    evicted_.clear();
  }

  // New messages found since the monitor or the tray last set it to 0.
  std::atomic<int>& newMessageCount() { return newMessageCount_; }
  int fullLoadCalls() const { return fullLoadCalls_; }

  // The alert file named by `rootDirectory` now. *root tells when it is not named.
  static std::filesystem::path alertFile(AlertLoadOutcome::Root* root);

  // Full load: drops every held message and holds the newest N + 1 records of the file named by `rootDirectory`.
  AlertLoadOutcome loadMessages();
  AlertLoadOutcome loadMessagesFrom(const std::filesystem::path& file);
  // Incremental load: reads from the end back to the newest held message (at most N + 1 records), puts what is new
  // in front and trims the held list to N + 1 from its back. A missing file changes nothing.
  AlertLoadOutcome loadNewMessages();
  AlertLoadOutcome loadNewMessagesFrom(const std::filesystem::path& file);

  // Marks a refresh as running. False, and nothing marked, while one runs already: a message box shown by a
  // refresh runs the event loop, so the timer may tick into a second one, which then must do nothing.
  bool beginRefresh();
  void endRefresh() { refreshing_ = false; }

  // True once for each damaged file: the caller then tells the user; later loads of the same damage stay silent.
  bool takeDamageNotice(const AlertLoadOutcome& outcome);

 private:
  // The walk's records until `stopAt` (an id held already), at most N + 1; fills the outcome's file fields.
  std::vector<AlertPtr> readNewest(const std::filesystem::path& file, const AlertMessage* stopAt,
                                   AlertLoadOutcome* outcome);

  std::recursive_mutex messagesLock_;
  int messagesToShow_ = kDefaultMessagesToShow;
  int loadedCount_ = kDefaultMessagesToShow;
  std::vector<AlertPtr> loaded_;
  std::vector<AlertPtr> new_;
  std::vector<AlertPtr> evicted_;
  std::atomic<int> newMessageCount_{0};
  int fullLoadCalls_ = 0;
  bool refreshing_ = false;
  bool lastEndedAtBadLastFrame_ = false;  // the last walk met a bad frame before any record
  bool damageReported_ = false;
};

// Holds the store's refresh mark for a scope; running() is false when another refresh held it already.
class AlertRefreshScope {
 public:
  explicit AlertRefreshScope(AlertStore& store) : store_(store), running_(store.beginRefresh()) {}
  ~AlertRefreshScope() {
    if (running_) store_.endRefresh();
  }
  AlertRefreshScope(const AlertRefreshScope&) = delete;
  AlertRefreshScope& operator=(const AlertRefreshScope&) = delete;
  bool running() const { return running_; }

 private:
  AlertStore& store_;
  bool running_;
};
