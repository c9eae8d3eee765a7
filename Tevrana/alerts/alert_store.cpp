#include "Tevrana/alerts/alert_store.h"

#include <string>
#include <utility>

#include "platform/registry.h"
#include "shared/registry_store.h"

int AlertStore::clampMessagesToShow(std::int64_t value) {
  return value >= 1 && value <= kMaxMessagesToShow ? static_cast<int>(value) : kDefaultMessagesToShow;
}

AlertStore& AlertStore::instance() {
  static AlertStore store;
  return store;
}

std::filesystem::path AlertStore::alertFile(AlertLoadOutcome::Root* root) {
  *root = AlertLoadOutcome::Root::found;
  const std::filesystem::path directory = configuredRootDirectory();
  if (!directory.empty()) return directory / kAlertFileName;
  // Not named (a relative root names nothing): only whether the product key is there at all is left to tell.
  std::string ignored;
  *root = getStringOption("", "rootDirectory", &ignored) == -15 ? AlertLoadOutcome::Root::keyMissing
                                                                : AlertLoadOutcome::Root::valueMissing;
  return {};
}

std::vector<AlertPtr> AlertStore::readNewest(const std::filesystem::path& file, const AlertMessage* stopAt,
                                             AlertLoadOutcome* outcome) {
  std::vector<AlertPtr> records;
  AlertWalkEnd end = AlertWalkEnd::startOfFile;
  const std::size_t limit = static_cast<std::size_t>(messagesToShow_) + 1;
  bool fileExists = false;
  {
    std::error_code ec;
    fileExists = std::filesystem::exists(file, ec);
  }
  const int count = readAlertsBackward(
      file, limit,
      [&](AlertMessage& message) {
        // Both halves of the id: the high half tells apart two alerts of the same second.
        if (stopAt != nullptr && message.id == stopAt->id) return false;
        records.push_back(std::make_shared<const AlertMessage>(std::move(message)));
        return true;
      },
      &end);
  outcome->fileRead = count >= 0 && fileExists;
  outcome->recordsRead = count < 0 ? 0 : count;
  if (!outcome->fileRead) {
    // A deleted file starts afresh: damage of a new one is news again.
    if (!fileExists) damageReported_ = false;
    lastEndedAtBadLastFrame_ = false;
    return records;
  }
  if (end == AlertWalkEnd::badFrame) {
    // The analysis service only ever appends: a bad frame behind complete ones is damage, and one at the very end
    // is damage once a second walk still finds it (a frame being written is whole a moment later).
    outcome->damaged = count > 0 || lastEndedAtBadLastFrame_;
    lastEndedAtBadLastFrame_ = count == 0;
  } else {
    lastEndedAtBadLastFrame_ = false;
    if (end == AlertWalkEnd::startOfFile) damageReported_ = false;
  }
  return records;
}

AlertLoadOutcome AlertStore::loadMessages() {
  AlertLoadOutcome outcome;
  ++fullLoadCalls_;
  new_.clear();
  evicted_.clear();
  loaded_.clear();
  const auto file = alertFile(&outcome.root);
  if (outcome.root != AlertLoadOutcome::Root::found) return outcome;
  loaded_ = readNewest(file, nullptr, &outcome);
  outcome.added = static_cast<int>(loaded_.size());
  return outcome;
}

AlertLoadOutcome AlertStore::loadMessagesFrom(const std::filesystem::path& file) {
  AlertLoadOutcome outcome;
  ++fullLoadCalls_;
  new_.clear();
  evicted_.clear();
  loaded_ = readNewest(file, nullptr, &outcome);
  outcome.added = static_cast<int>(loaded_.size());
  return outcome;
}

AlertLoadOutcome AlertStore::loadNewMessages() {
  AlertLoadOutcome outcome;
  const auto file = alertFile(&outcome.root);
  if (outcome.root != AlertLoadOutcome::Root::found) {
    new_.clear();
    evicted_.clear();
    return outcome;
  }
  return loadNewMessagesFrom(file);
}

AlertLoadOutcome AlertStore::loadNewMessagesFrom(const std::filesystem::path& file) {
  AlertLoadOutcome outcome;
  new_.clear();
  evicted_.clear();
  std::vector<AlertPtr> found = readNewest(file, loaded_.empty() ? nullptr : loaded_.front().get(), &outcome);
  if (!found.empty()) {
    newMessageCount_.fetch_add(static_cast<int>(found.size()));
    // New in front, then trim from the back: what falls off is either an old message (its row goes) or a new one
    // that never got a row; none stays both held and evicted.
    const std::size_t keep = static_cast<std::size_t>(messagesToShow_) + 1;
    std::vector<AlertPtr> merged;
    merged.reserve(found.size() + loaded_.size());
    merged.insert(merged.end(), found.begin(), found.end());
    merged.insert(merged.end(), loaded_.begin(), loaded_.end());
    if (merged.size() > keep) {
      const std::size_t oldKept = keep > found.size() ? keep - found.size() : 0;
      for (std::size_t i = oldKept; i < loaded_.size(); ++i) evicted_.push_back(loaded_[i]);
      merged.resize(keep);
    }
    const std::size_t newKept = found.size() < keep ? found.size() : keep;
    new_.assign(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(newKept));
    loaded_ = std::move(merged);
    outcome.added = static_cast<int>(new_.size());
    outcome.evicted = static_cast<int>(evicted_.size());
  }
  return outcome;
}

bool AlertStore::takeDamageNotice(const AlertLoadOutcome& outcome) {
  if (!outcome.damaged || damageReported_) return false;
  damageReported_ = true;
  return true;
}

bool AlertStore::beginRefresh() {
  if (refreshing_) return false;
  refreshing_ = true;
  return true;
}
