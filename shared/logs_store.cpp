/*
 * Keeps logs, their analyzers and the counters as nested registry keys, where a title is itself a
 * key name and a list value in the parent key carries the order. Adding or deleting a log or
 * analyzer touches both the key and that list, so each such function checks its arguments, opens a
 * Transaction, writes, and sets a success result only after the commit; an earlier return leaves
 * the transaction uncommitted. setAnalyzerStatus and clearAllData run without one. The list
 * readers refill a thread_local list, so a returned reference shows the latest call on that
 * thread.
 */
#include "shared/logs_store.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/registry.h"
#include "shared/byte_codec.h"
#include "shared/random_source.h"
#include "shared/registry_store.h"

namespace {

using platform::Registry;
using platform::Transaction;
using platform::Value;
using platform::ValueType;

constexpr char kLogsTitles[] = "logsTitles";
constexpr char kCountersTitles[] = "countersTitles";
constexpr char kAnalyzersTitles[] = "analyzersTitles";
constexpr char kStatus[] = "status";

// Null for a code outside the three, which setAnalyzerStatusIn answers with -13 before it writes.
// getAnalyzerStatus finds a code by comparing the stored text with these, so changing a text would
// make statuses already stored read as 0.
const char* statusText(int status) {
  switch (status) {
    case analyzerActivated:
      return "activated";
    case analyzerTraining:
      return "training";
    case analyzerDeactivated:
      return "deactivated";
    default:
      return nullptr;
  }
}

// Keeps apart outcomes that callers answer differently: addLog, deleteLog and addTevranaRecord
// take missing as an empty list, while deleteAnalyzerRecord answers -5 for missing and otherType
// but -1 for failed.
enum class ListRead { ok, missing, otherType, failed };

ListRead readList(const Registry& registry, const std::string& key, const std::string& name,
                  std::vector<std::string>* list) {
  const auto status = registry.getMultiString(key, name, list);
  if (status.isOk()) return ListRead::ok;
  if (status.code() == platform::kFileNotFound) return ListRead::missing;
  if (status.code() == platform::kUnsupportedType) return ListRead::otherType;
  return ListRead::failed;
}

// Takes out all copies of the title, not just the first: A, B, A without A leaves B, so the count
// a delete function reports is then 1. The rest keep their order.
std::vector<std::string> without(std::vector<std::string> list, const std::string& title) {
  list.erase(std::remove(list.begin(), list.end(), title), list.end());
  return list;
}

bool readDword(const Registry& registry, const std::string& key, const char* name, std::uint32_t* value) {
  return registry.getDword(key, name, value).isOk();
}

// The size test has to come before loadU32LE, which needs four bytes to read. With anyType the
// stored type is ignored, so a four-byte REG_DWORD passes too; readRecord allows that for
// dayIntervalTill but wants dayIntervalFrom as binary.
bool readFourBytes(const Registry& registry, const std::string& key, const char* name, bool anyType,
                   std::int32_t* value) {
  Value stored;
  if (!registry.queryValue(key, name, &stored).isOk()) return false;
  if (!anyType && stored.type != ValueType::Binary) return false;
  if (stored.data.size() != 4) return false;
  *value = static_cast<std::int32_t>(loadU32LE(stored.data.data()));
  return true;
}

// The counterpart of readFourBytes, low byte first: 1 becomes 01 00 00 00 and -1 becomes FF FF FF
// FF, since the cast to unsigned keeps the bits.
std::vector<std::uint8_t> fourBytes(std::int32_t value) {
  std::vector<std::uint8_t> bytes(4);
  storeU32LE(bytes.data(), static_cast<std::uint32_t>(value));
  return bytes;
}

// Reads one analyzer record whole; false when any value is missing, of another type or out of its range.
bool readRecord(const Registry& registry, const std::string& logTitle, const std::string& title,
                AnalyzerConfig* record) {
  if (!isStoreTitle(title)) return false;
  const std::string key = analyzerKey(logTitle, title);
  // Filled apart from *record, so a read that fails halfway leaves the caller's record as it was.
  AnalyzerConfig r(title);
  std::uint32_t usesTime = 0, threshold = 0, from = 0, till = 0;
  std::vector<std::string> items;
  // The chain stops at the first failure, so threshold is compared with 100 only once it has been
  // read. That limit also protects the narrowing to eight bits below, which would turn a stored
  // 256 into 0.
  if (!registry.getString(key, "pluginFileName", &r.pluginFileName).isOk() ||
      !registry.getString(key, "stateFileName", &r.stateFileName).isOk() ||
      !readDword(registry, key, "usesTime", &usesTime) ||
      !readDword(registry, key, "warningLevelThreshold", &threshold) || threshold > 100 ||
      !readDword(registry, key, "dayTimeIntervalFrom", &from) ||
      !readDword(registry, key, "dayTimeIntervalTill", &till) ||
      !readFourBytes(registry, key, "dayIntervalFrom", false, &r.dayInterval.from) ||
      !readFourBytes(registry, key, "dayIntervalTill", true, &r.dayInterval.till) ||
      !registry.getMultiString(key, "parameters", &items).isOk()) {
    return false;
  }
  r.usesTime = usesTime != 0;
  r.warningLevelThreshold = static_cast<std::uint8_t>(threshold);
  // addTevranaRecord stores these two through a cast to unsigned, and this cast brings a negative
  // one back: -1 is stored as 4294967295 and reads as -1 again.
  r.dayTimeIntervalFrom = static_cast<std::int32_t>(from);
  r.dayTimeIntervalTill = static_cast<std::int32_t>(till);
  // An item that fromRegistryText refuses is dropped and the record is kept without it; a
  // parameters value that cannot be read at all has already refused the record above.
  for (const auto& item : items) {
    Parameter parameter;
    if (Parameter::fromRegistryText(item, &parameter)) r.parameters.push_back(std::move(parameter));
  }
  *record = std::move(r);
  return true;
}

// setAnalyzerStatus on a registry the caller holds, so that a caller inside a Transaction does not look the
// registry up again.
void setAnalyzerStatusIn(Registry& registry, const std::string& logTitle, const std::string& analyzerTitle, int status,
                         int* result) {
  *result = -1;
  if (!isStoreTitle(logTitle) || !isStoreTitle(analyzerTitle)) {
    *result = -7;
    return;
  }
  const char* text = statusText(status);
  if (text == nullptr) {
    *result = -13;
    return;
  }
  const std::string key = analyzerKey(logTitle, analyzerTitle);
  // The key must exist beforehand. Only the analyzer's own key is opened, so -3 covers a missing
  // log and a missing analyzer alike, unlike analyzerExistsIn, which tells them apart.
  if (!registry.openKey(key).isOk()) {
    *result = -3;
    return;
  }
  // One value is written, so setAnalyzerStatus needs no transaction around it. Called from
  // addTevranaRecord, the write belongs to that function's transaction and is kept or dropped with
  // the rest of the record.
  if (!registry.setString(key, kStatus, text).isOk()) return;
  *result = 0;
}

}  // namespace

std::string logsKey() {
  return platform::joinKey(dataRootKey, "Logs");
}
std::string logKey(const std::string& logTitle) {
  return platform::joinKey(logsKey(), logTitle);
}
std::string analyzerKey(const std::string& logTitle, const std::string& analyzerTitle) {
  return platform::joinKey(logKey(logTitle), analyzerTitle);
}
std::string counterByTitleKey(const std::string& counterTitle) {
  return platform::joinKey(platform::joinKey(dataRootKey, "Counters\\byTitle"), counterTitle);
}
std::string counterByIdKey(std::uint64_t id) {
  // The decimal form of the id read as signed; ids made here stay below 2^62, so it is never negative for them.
  return platform::joinKey(platform::joinKey(dataRootKey, "Counters\\byId"),
                           std::to_string(static_cast<std::int64_t>(id)));
}

// Without this test the log title "A\B" would lead logKey to the key of analyzer B under log A.
bool isStoreTitle(const std::string& title) {
  return !title.empty() && title.find('\\') == std::string::npos;
}

platform::Status writeStoreList(Registry& registry, const std::string& key, const std::string& name,
                                const std::vector<std::string>& list) {
  // An empty list is still written as a value, because getAnalyzerRecords answers -1, not 0, when
  // the list is missing. A log that has just been created relies on this.
  if (list.empty()) return registry.setValue(key, name, Value{ValueType::MultiString, {}});
  return registry.setMultiString(key, name, list);
}

const std::vector<std::string>& getLogsTitles(int* result) {
  thread_local std::vector<std::string> titles;
  // Emptied before anything can fail, so an early return hands back an empty list and not the
  // titles of the previous call.
  titles.clear();
  *result = -1;
  const auto& registry = Registry::local();
  std::vector<std::string> list;
  // No Logs key at all (a new or cleared store) is a store without logs.
  if (const auto opened = registry.openKey(logsKey()); !opened.isOk()) {
    if (opened.code() == platform::kFileNotFound) *result = 0;
    return titles;
  }
  // A missing list leaves titles empty and goes on to the count, giving 0; a value of another type
  // or a failed read returns with -1 still in *result.
  switch (readList(registry, logsKey(), kLogsTitles, &list)) {
    case ListRead::ok:
      titles = std::move(list);
      break;
    case ListRead::missing:
      break;
    default:
      return titles;
  }
  *result = static_cast<int>(titles.size());
  return titles;
}

void addLog(const std::string& title, const std::vector<std::string>& countersTitles, int* result) {
  *result = -1;
  if (!isStoreTitle(title)) {
    *result = -7;
    return;
  }
  if (countersTitles.empty()) {
    *result = -8;
    return;
  }
  // A counter title becomes a key name under Counters\byTitle, so it obeys the same rule.
  if (!std::all_of(countersTitles.begin(), countersTitles.end(), isStoreTitle)) {
    *result = -7;
    return;
  }
  auto& registry = Registry::local();
  // Opened only after the arguments have passed, so a refused title or an empty counter list never
  // starts a transaction.
  Transaction transaction(registry);
  if (!transaction.beginStatus().isOk()) return;
  bool existed = false;
  // Creating the key doubles as the test for an existing log: existed tells which case it was, so
  // no separate lookup is needed before it.
  if (!registry.createKey(logKey(title), &existed).isOk()) return;
  if (existed) {
    *result = -2;
    return;
  }
  if (!writeStoreList(registry, logKey(title), kCountersTitles, countersTitles).isOk() ||
      !writeStoreList(registry, logKey(title), kAnalyzersTitles, {}).isOk()) {
    return;
  }
  std::vector<std::string> titles;
  // A store whose list of logs was never written has no logs yet.
  const ListRead read = readList(registry, logsKey(), kLogsTitles, &titles);
  if (read != ListRead::ok && read != ListRead::missing) return;
  titles.push_back(title);
  // The commit is tried only when the list was written, and the count is reported only when both
  // worked; otherwise *result stays -1.
  if (!writeStoreList(registry, logsKey(), kLogsTitles, titles).isOk() || !transaction.commit().isOk()) return;
  *result = static_cast<int>(titles.size());
}

void deleteLog(const std::string& title, int* result) {
  *result = -1;
  if (!isStoreTitle(title)) {
    *result = -7;
    return;
  }
  auto& registry = Registry::local();
  Transaction transaction(registry);
  if (!transaction.beginStatus().isOk()) return;
  // Looked up first so that an unknown title gives -3; a failure of the deletion itself then stays
  // -1.
  if (!registry.openKey(logKey(title)).isOk()) {
    *result = -3;
    return;
  }
  if (!registry.deleteTree(logKey(title)).isOk()) return;
  std::vector<std::string> titles;
  const ListRead read = readList(registry, logsKey(), kLogsTitles, &titles);
  // A missing list does not stop the deletion: it counts as empty, is written back empty, and the
  // result is 0.
  if (read != ListRead::ok && read != ListRead::missing) return;
  titles = without(std::move(titles), title);
  if (!writeStoreList(registry, logsKey(), kLogsTitles, titles).isOk() || !transaction.commit().isOk()) return;
  *result = static_cast<int>(titles.size());
}

const std::vector<std::string>& getLogCountersTitles(const std::string& logTitle, int* result) {
  thread_local std::vector<std::string> titles;
  titles.clear();
  *result = -1;
  if (!isStoreTitle(logTitle)) {
    *result = -7;
    return titles;
  }
  const auto& registry = Registry::local();
  if (!registry.openKey(logKey(logTitle)).isOk()) {
    *result = -3;
    return titles;
  }
  std::vector<std::string> list;
  // Here a missing list is a failure, unlike in getLogsTitles, because addLog writes
  // countersTitles in the same transaction that creates the log's key.
  if (readList(registry, logKey(logTitle), kCountersTitles, &list) != ListRead::ok) return titles;
  titles = std::move(list);
  *result = static_cast<int>(titles.size());
  return titles;
}

const std::vector<AnalyzerConfig>& getAnalyzerRecords(const std::string& logTitle, int* result) {
  thread_local std::vector<AnalyzerConfig> records;
  records.clear();
  *result = -1;
  if (!isStoreTitle(logTitle)) {
    *result = -7;
    return records;
  }
  const auto& registry = Registry::local();
  if (!registry.openKey(logKey(logTitle)).isOk()) {
    *result = -3;
    return records;
  }
  std::vector<std::string> titles;
  if (readList(registry, logKey(logTitle), kAnalyzersTitles, &titles) != ListRead::ok) return records;
  // The result counts the records read, not the titles listed: with three titles and one
  // unreadable record it is 2. A caller therefore cannot match records to titles by position and
  // should use each record's own title.
  for (const auto& title : titles) {
    AnalyzerConfig record;
    if (readRecord(registry, logTitle, title, &record)) records.push_back(std::move(record));
  }
  *result = static_cast<int>(records.size());
  return records;
}

void addTevranaRecord(const std::string& logTitle, const AnalyzerConfig& record, int* result) {
  *result = -1;
  if (!isStoreTitle(logTitle)) {
    *result = -7;
    return;
  }
  // An empty analyzer title is caught here and gives -9; one holding a backslash passes this test
  // and gets -7 from the next.
  if (record.title.empty() || record.pluginFileName.empty() || record.stateFileName.empty() ||
      record.warningLevelThreshold > 100) {
    *result = -9;
    return;
  }
  if (!isStoreTitle(record.title)) {
    *result = -7;
    return;
  }
  // All parameters are turned into text before the registry is touched, so one that registryText
  // refuses ends the call with nothing to undo.
  std::vector<std::string> items;
  for (const auto& parameter : record.parameters) {
    std::string item;
    if (!parameter.registryText(&item)) {
      *result = -9;
      return;
    }
    items.push_back(std::move(item));
  }
  auto& registry = Registry::local();
  Transaction transaction(registry);
  if (!transaction.beginStatus().isOk()) return;
  if (!registry.openKey(logKey(logTitle)).isOk()) {
    *result = -3;
    return;
  }
  const std::string key = analyzerKey(logTitle, record.title);
  bool existed = false;
  if (!registry.createKey(key, &existed).isOk()) return;
  if (existed) {
    *result = -4;
    return;
  }
  if (!registry.setString(key, "pluginFileName", record.pluginFileName).isOk() ||
      !registry.setString(key, "stateFileName", record.stateFileName).isOk() ||
      !writeStoreList(registry, key, "parameters", items).isOk() ||
      !registry.setDword(key, "usesTime", record.usesTime ? 1 : 0).isOk() ||
      !registry.setDword(key, "warningLevelThreshold", record.warningLevelThreshold).isOk() ||
      !registry.setDword(key, "dayTimeIntervalFrom", static_cast<std::uint32_t>(record.dayTimeIntervalFrom)).isOk() ||
      !registry.setDword(key, "dayTimeIntervalTill", static_cast<std::uint32_t>(record.dayTimeIntervalTill)).isOk() ||
      !registry.setBinary(key, "dayIntervalFrom", fourBytes(record.dayInterval.from)).isOk() ||
      !registry.setBinary(key, "dayIntervalTill", fourBytes(record.dayInterval.till)).isOk()) {
    return;
  }
  std::vector<std::string> titles;
  // A log whose list of analyzers was never written has none yet.
  const ListRead read = readList(registry, logKey(logTitle), kAnalyzersTitles, &titles);
  if (read != ListRead::ok && read != ListRead::missing) return;
  titles.push_back(record.title);
  if (!writeStoreList(registry, logKey(logTitle), kAnalyzersTitles, titles).isOk()) return;
  // Goes through the caller's registry so the status joins this transaction. A local result is
  // used because a success there would put 0 into *result before the commit has been tried.
  int statusResult = -1;
  setAnalyzerStatusIn(registry, logTitle, record.title, analyzerActivated, &statusResult);
  if (statusResult != 0) {
    *result = statusResult;
    return;
  }
  if (!transaction.commit().isOk()) return;
  *result = static_cast<int>(titles.size());
}

namespace {

// Whether the log and the analyzer's key exist; otherwise *result is -3 (no such log) or -5 (no such analyzer).
bool analyzerExistsIn(const Registry& registry, const std::string& logTitle, const std::string& key, int* result) {
  // The log is tried first: opening the analyzer's key alone would fail for either reason and
  // could not tell -3 from -5.
  if (!registry.openKey(logKey(logTitle)).isOk()) {
    *result = -3;
    return false;
  }
  if (!registry.openKey(key).isOk()) {
    *result = -5;
    return false;
  }
  return true;
}

}  // namespace

void deleteAnalyzerRecord(const std::string& logTitle, const std::string& analyzerTitle, int* result) {
  *result = -1;
  if (!isStoreTitle(logTitle) || !isStoreTitle(analyzerTitle)) {
    *result = -7;
    return;
  }
  auto& registry = Registry::local();
  Transaction transaction(registry);
  if (!transaction.beginStatus().isOk()) return;
  const std::string key = analyzerKey(logTitle, analyzerTitle);
  if (!analyzerExistsIn(registry, logTitle, key, result)) return;
  // Without the list nobody can tell which analyzers the log has: writing it anew would drop every other one.
  std::vector<std::string> titles;
  // Read before the key is deleted, so a log without a usable list is refused while the analyzer
  // is still in place.
  switch (readList(registry, logKey(logTitle), kAnalyzersTitles, &titles)) {
    case ListRead::ok:
      break;
    case ListRead::missing:
    case ListRead::otherType:
      *result = -5;
      return;
    case ListRead::failed:
      return;
  }
  // The state file stays where it is, so an unreadable stateFileName is no reason to keep the record.
  if (!registry.deleteTree(key).isOk()) return;
  titles = without(std::move(titles), analyzerTitle);
  if (!writeStoreList(registry, logKey(logTitle), kAnalyzersTitles, titles).isOk() || !transaction.commit().isOk()) {
    return;
  }
  *result = static_cast<int>(titles.size());
}

void setAnalyzerThreshold(const std::string& logTitle, const std::string& analyzerTitle, int threshold, int* result) {
  *result = -1;
  if (!isStoreTitle(logTitle) || !isStoreTitle(analyzerTitle)) {
    *result = -7;
    return;
  }
  // The parameter is a signed int, so negative values are refused as well; after this the cast to
  // unsigned cannot change the number.
  if (threshold < 0 || threshold > 100) {
    *result = -9;
    return;
  }
  auto& registry = Registry::local();
  Transaction transaction(registry);
  if (!transaction.beginStatus().isOk()) return;
  const std::string key = analyzerKey(logTitle, analyzerTitle);
  if (!analyzerExistsIn(registry, logTitle, key, result)) return;
  if (!registry.setDword(key, "warningLevelThreshold", static_cast<std::uint32_t>(threshold)).isOk() ||
      !transaction.commit().isOk()) {
    return;
  }
  *result = 0;
}

void getAnalyzerStatus(const std::string& logTitle, const std::string& analyzerTitle, int* status, int* result) {
  *status = 0;
  *result = -1;
  if (!isStoreTitle(logTitle) || !isStoreTitle(analyzerTitle)) {
    *result = -7;
    return;
  }
  const auto& registry = Registry::local();
  const std::string key = analyzerKey(logTitle, analyzerTitle);
  if (!registry.openKey(key).isOk()) {
    *result = -3;
    return;
  }
  std::string text;
  // A missing or unreadable status leaves -1 and *status 0, whereas an unknown text ends with
  // result 0 and *status 0. Callers need both values to tell the two apart.
  if (!registry.getString(key, kStatus, &text).isOk()) return;
  for (int code : {analyzerActivated, analyzerTraining, analyzerDeactivated}) {
    if (text == statusText(code)) *status = code;
  }
  *result = 0;
}

void setAnalyzerStatus(const std::string& logTitle, const std::string& analyzerTitle, int status, int* result) {
  setAnalyzerStatusIn(Registry::local(), logTitle, analyzerTitle, status, result);
}

std::uint64_t newCounterId() {
  return newCounterId(Registry::local());
}

// Draws until an id passes the tests. Nothing is reserved: the id counts as taken only once its
// byId key exists, so a caller that needs several must create each key before asking for the next.
std::uint64_t newCounterId(const Registry& registry) {
  const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
  for (;;) {
    // Each draw is at most 32767, so the product is at most 1073676289; with 1700000000 seconds
    // the id stays near 1.8 * 10^18, under 2^62, which is about 4.6 * 10^18. Widening before
    // multiplying keeps the product out of narrower arithmetic.
    const std::uint64_t product = static_cast<std::uint64_t>(random15()) * static_cast<std::uint64_t>(random15());
    const std::uint64_t id = seconds * product;
    // 0 is what a zero draw gives and all ones is the lookup's failure value; neither may name a counter. An id
    // that byId holds already would make older alerts name the wrong counter.
    if (id == 0 || id == ~std::uint64_t{0}) continue;
    if (registry.keyExists(counterByIdKey(id))) continue;
    return id;
  }
}

std::uint64_t getCounterIdByTitle(const std::string& counterTitle, int* result) {
  *result = -1;
  if (!isStoreTitle(counterTitle)) {
    *result = -7;
    return ~std::uint64_t{0};
  }
  const auto& registry = Registry::local();
  Value value;
  std::size_t needed = 0;
  // The size is tested even after a successful query, since loadU64LE needs all eight bytes.
  if (!registry.queryValueSized(counterByTitleKey(counterTitle), "id", ValueType::Binary, 8, &value, &needed).isOk() ||
      value.data.size() != 8) {
    return ~std::uint64_t{0};
  }
  *result = 0;
  return loadU64LE(value.data.data());
}

std::string getCounterTitleById(std::uint64_t id, int* result) {
  *result = -1;
  std::string title;
  // No title check is needed here, because the key name is made from the id's digits. A missing
  // key and a missing title value both give -1.
  if (!Registry::local().getString(counterByIdKey(id), "title", &title).isOk()) return {};
  *result = 0;
  return title;
}

std::string getCounterExplanation(const std::string& counterTitle, int* result) {
  *result = -1;
  if (!isStoreTitle(counterTitle)) {
    *result = -7;
    return {};
  }
  const auto& registry = Registry::local();
  const std::string key = counterByTitleKey(counterTitle);
  // Opened on its own so that an unknown counter gives -1, while a known counter without a text
  // gives 0 and an empty string.
  if (!registry.openKey(key).isOk()) return {};
  std::string text;
  // A counter the provider could not explain simply has no text.
  if (!registry.getString(key, "explanation", &text).isOk()) text.clear();
  *result = 0;
  return text;
}

void clearAllData(int* result) {
  *result = -1;
  auto& registry = Registry::local();
  const auto status = registry.deleteTree(dataRootKey);
  // A store that is already gone counts as deleted, so the call can be repeated and still goes on
  // to clear the folders.
  if (!status.isOk() && status.code() != platform::kFileNotFound) return;
  const auto root = storedRootDirectory();
  for (const char* folder : {"States", "AnalyzersMessages", "LogsMessages"}) {
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty range and is passed over.
    // Errors from removing single files are dropped too, so a result of 0 does not promise that
    // the folders are empty.
    for (const auto& entry : std::filesystem::directory_iterator(root / folder, ec)) {
      std::error_code entryError;
      // Only the files directly in the folder; a symbolic link goes itself, never what it points to.
      if (entry.is_directory(entryError) && !entry.is_symlink(entryError)) continue;
      std::filesystem::remove(entry.path(), entryError);
    }
  }
  *result = 0;
}
