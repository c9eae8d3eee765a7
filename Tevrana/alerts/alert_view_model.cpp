/*
 * Drives the alert list: it settles which logs and filter are in force, has the store read the
 * alert file, and passes the resulting messages to the list sink together with the filter test. A
 * change of logs or an Apply rebuilds every row, while a refresh only removes evicted rows and
 * adds new ones. Store work happens under messagesLock, with the loaders called inside a lock
 * their caller already holds. Applied settings stay in memory, marked as changed, until the next
 * change of logs or the close writes them. Texts for the user are queued as notices for the window
 * to collect.
 */
#include "Tevrana/alerts/alert_view_model.h"

#include <mutex>

#include "shared/logs_store.h"
#include "shared/number_text.h"
#include "shared/registry_store.h"

namespace {

constexpr char kInterface[] = "Interface";
constexpr char kDescriptionValue[] = "AnalyzersMessagesDialogDescription";
constexpr char kCountersValuesValue[] = "AnalyzersMessagesDialogCountersValues";
constexpr char kFilterKindValue[] = "AnalyzersMessagesDialogAlfRButton";

// A number edit's signed number; 0 when its text is not one.
std::int64_t signedNumber(const std::string& text) {
  std::int64_t value = 0;
  return parseInt64(text, &value) ? value : 0;
}

// A stored flag, or `fallback` (then written back) when it cannot be read.
bool storedFlag(const char* name, bool fallback) {
  return dwordOptionOrDefault(kInterface, name, fallback ? 1 : 0) != 0;
}

}  // namespace

AlertViewModel::AlertViewModel(AlertStore& store, AlertListSink& list) : store_(store), list_(list) {}

void AlertViewModel::initialize() {
  {
    std::lock_guard lock(store_.messagesLock());
    store_.setMessagesToShow(readMessagesToShow());
    // Taken back from the store, so the count that apply() compares with starts out equal to the
    // number in force and the first Apply does not reload without a change.
    store_.setLoadedCount(store_.messagesToShow());
  }
  std::uint32_t kind = 0;
  // An unreadable value silently counts as 0, while a readable one above 2, such as 3, also
  // becomes 0 but with a notice. The cast below therefore only sees 0 to 2.
  if (getDwordOption(kInterface, kFilterKindValue, &kind) < 0) kind = 0;
  if (kind > 2) {
    notice("Internal error", "Bad alpRButton value");
    kind = 0;
  }
  filterKind_ = static_cast<FilterKind>(kind);
  descriptionOn_ = storedFlag(kDescriptionValue, true);
  countersValuesOn_ = storedFlag(kCountersValuesValue, false);
}

void AlertViewModel::save() {
  if (!settingsChanged_) return;
  settingsChanged_ = false;
  {
    std::lock_guard lock(store_.messagesLock());
    writeMessagesToShow(store_.messagesToShow());
  }
  writeUpdatePeriod(updatePeriod_);
  // Settings changed while several logs are shown belong to none of them.
  if (filter_.shownLogs.size() <= 1) storeFilterSettings(filterSettingsKey(filter_.shownLogs), filter_);
}

void AlertViewModel::selectMessageFiles(const std::vector<std::string>& logs, const std::vector<std::string>& analyzers,
                                        bool load, const FilterPanelValues& pickersNow) {
  // Must come first: filter_ and shownLogs still describe the logs being left, and save() derives
  // its key from them. close() needs only this step and passes false for `load`.
  save();
  if (!load) return;
  std::lock_guard lock(store_.messagesLock());
  settingsKey_ = filterSettingsKey(logs);
  // The pickers' times go in before the stored settings are read, so they remain wherever the
  // settings have no time of their own.
  filter_.startTime = pickersNow.startTime;
  filter_.endTime = pickersNow.endTime;
  filter_.startDate = pickersNow.startDate;
  filter_.endDate = pickersNow.endDate;
  settingsRead_ = loadFilterSettings(settingsKey_, &filter_);
  updatePeriod_ = readUpdatePeriod();
  if (!analyzers.empty()) {
    // "Show these analyzers" must list them, whatever hide flag the stored settings had.
    filter_.selectedAnalyzers = analyzers;
    filter_.hideSelectedAnalyzers = false;
  }
  // Set before loadPluginTitles(), which takes the candidate logs from it.
  filter_.shownLogs = logs;
  loadPluginTitles();
  if (firstLoad_) {
    fullLoad();
  } else {
    const AlertLoadOutcome outcome = store_.loadNewMessages();
    list_.updateRows(store_.evictedMessages(), store_.newMessages(),
                     [this](const AlertMessage& m) { return passes(m); });
    store_.clearEvicted();
    reportLoad(outcome, false);
  }
  // Needed even after updateRows(): the filter may have changed, and that call tests only the new
  // messages, not the rows already listed.
  list_.rebuildRows(store_.loadedMessages(), [this](const AlertMessage& m) { return passes(m); });
  firstLoad_ = false;
}

// The caller holds messagesLock and rebuilds the rows afterwards; this only loads and queues the
// notices.
void AlertViewModel::fullLoad() {
  const AlertLoadOutcome outcome = store_.loadMessages();
  reportLoad(outcome, true);
}

void AlertViewModel::apply(const FilterPanelValues& values) {
  settingsChanged_ = true;
  filter_.startTime = values.startTime;
  filter_.endTime = values.endTime;
  filter_.startDate = values.startDate;
  filter_.endDate = values.endDate;
  filter_.timeOfDayFilter = values.timeOfDayFilter;
  std::lock_guard lock(store_.messagesLock());
  // A text that is no number counts as 0 here and in the other number edits.
  store_.setMessagesToShow(signedNumber(values.messagesToShow));
  updatePeriod_ = clampUpdatePeriod(signedNumber(values.updatePeriod));
  filter_.lowerBound = static_cast<int>(signedNumber(values.lowerBound));
  filter_.upperBound = static_cast<int>(signedNumber(values.upperBound));
  // Only a different message count costs a full load. With 100 loaded and 500 entered the file is
  // read again and the count becomes 500, so a second Apply with 500 just filters what is in
  // memory.
  if (store_.messagesToShow() != store_.loadedCount()) {
    fullLoad();
    store_.setLoadedCount(store_.messagesToShow());
  }
  list_.rebuildRows(store_.loadedMessages(), [this](const AlertMessage& m) { return passes(m); });
}

void AlertViewModel::refresh() {
  AlertRefreshScope scope(store_);
  refresh(scope);
}

void AlertViewModel::refresh(const AlertRefreshScope& scope) {
  if (!scope.running()) return;
  std::lock_guard lock(store_.messagesLock());
  const AlertLoadOutcome outcome = store_.loadNewMessages();
  // The evicted messages tell the list which rows to drop, so they are cleared only after this
  // call.
  list_.updateRows(store_.evictedMessages(), store_.newMessages(), [this](const AlertMessage& m) { return passes(m); });
  store_.clearEvicted();
  reportLoad(outcome, false);
}

void AlertViewModel::timerTick() {
  if (autorefresh_) refresh();
}

void AlertViewModel::close() {
  selectMessageFiles({}, {}, false, FilterPanelValues{});
}

bool AlertViewModel::passes(const AlertMessage& message) {
  return filter_.passes(message, [this](const std::string& log, const std::string& analyzer) {
    return plugins_.titleOfAnalyzer(log, analyzer);
  });
}

// The reference points into the model, and the next loadPluginTitles() refills the list behind it.
const std::vector<std::string>& AlertViewModel::candidates(FilterKind kind) const {
  switch (kind) {
    case FilterKind::analyzers:
      return candidateAnalyzers_;
    case FilterKind::logs:
      return candidateLogs_;
    case FilterKind::plugins:
      break;
  }
  return candidatePlugins_;
}

void AlertViewModel::setDescriptionOn(bool on) {
  // Written to the registry at once, unlike the panel's settings, which wait for save().
  setDwordOption(kInterface, kDescriptionValue, on ? 1 : 0);
  descriptionOn_ = on;
}

void AlertViewModel::setCountersValuesOn(bool on) {
  setDwordOption(kInterface, kCountersValuesValue, on ? 1 : 0);
  countersValuesOn_ = on;
}

std::vector<AlertNotice> AlertViewModel::takeNotices() {
  std::vector<AlertNotice> notices;
  // The swap leaves the member empty, so each notice is handed out once.
  notices.swap(notices_);
  return notices;
}

void AlertViewModel::loadPluginTitles() {
  int result = 0;
  candidateLogs_ = filter_.shownLogs.empty() ? getLogsTitles(&result) : filter_.shownLogs;
  candidatePlugins_.clear();
  // Without a configured root directory the plug-in candidates stay empty. Scan errors become
  // notices, and the titles that were found are still used.
  if (const std::filesystem::path root = configuredRootDirectory(); !root.empty()) {
    auto scan = plugins_.loadPluginTitles(root);
    candidatePlugins_ = std::move(scan.titles);
    for (const auto& error : scan.errors) notice("Error", error);
  }
  candidateAnalyzers_.clear();
  for (const auto& log : candidateLogs_) {
    const auto& records = getAnalyzerRecords(log, &result);
    // A log whose records cannot be read adds no analyzers, but the remaining logs are still gone
    // through. Titles are not merged, so one found in two logs is listed twice.
    if (result < 0) continue;
    for (const auto& record : records) candidateAnalyzers_.push_back(record.title);
  }
}

void AlertViewModel::reportLoad(const AlertLoadOutcome& outcome, bool wasFullLoad) {
  // Only full loads report the missing option, so the timer's refreshes do not repeat it; it is
  // also held back while the store's count of full loads is 2.
  if (wasFullLoad && outcome.root == AlertLoadOutcome::Root::valueMissing && store_.fullLoadCalls() != 2) {
    notice(kApplicationName, "Couldn't load \"rootDirectory\" option from the registry");
  }
  if (store_.takeDamageNotice(outcome)) {
    AlertLoadOutcome::Root root;
    const auto file = AlertStore::alertFile(&root);
    notice(kApplicationName, "The alert message file \"" + file.string() +
                                 "\" is damaged: the messages older than the damaged record cannot be shown.");
  }
}
