#include "vantelo/collector_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/registry.h"
#include "platform/unique_fd.h"
#include "shared/collector_key.h"
#include "shared/registry_store.h"
#include "vantelo/counter_choice.h"

// The cut to four characters comes first, so the number stays within 9999 and cannot overflow.
// "12345" gives 1234, "12ab" gives 12, and "", " 5" and "-5" give 10, since from_chars skips no
// blanks and takes no minus sign for an unsigned type. "0" comes back as 0, which
// applyCollectorSettings turns down.
int intervalFromText(const std::string& text) {
  const std::string digits = text.substr(0, kIntervalDigits);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data()) return 10;
  return static_cast<int>(value);
}

ProposedFileNames proposedFileNames(platform::Registry& registry, const std::filesystem::path& moduleDirectory) {
  std::string root;
  std::filesystem::path folder = moduleDirectory;
  // A relative root counts as missing, as it does for every other program of the system.
  if (registry.getString(optionsRootKey, "rootDirectory", &root) && std::filesystem::path(root).is_absolute()) {
    folder = root;
  }
  return {(folder / "cbuffer").string(), (folder / "CSVoutp").string()};
}

StoredCollectorSettings readCollectorSettings(platform::Registry& registry) {
  StoredCollectorSettings stored;
  const std::string key = collectorKeyPath();
  if (!registry.openKey(key)) return stored;
  stored.keyOpened = true;
  std::uint32_t flag = 0;
  // Without this flag the read ends here with firstStart still Missing; keyOpened tells this case
  // from a key that could not be opened.
  if (!registry.getDword(key, "notFirstStartFlag", &flag)) return stored;
  stored.firstStart =
      flag == 1 ? StoredCollectorSettings::FirstStart::BufferExists : StoredCollectorSettings::FirstStart::NewBuffer;

  platform::KeyInfo info;
  if (!registry.queryInfo(key, &info)) {
    stored.problem = kLoadFailedText;
    return stored;
  }
  std::vector<std::string> counters;
  switch (readCollectorCounters(registry, &counters)) {
    case CounterListStatus::Ok:
      stored.counters = std::move(counters);
      break;
    case CounterListStatus::PathTooLong: {
      // Shown whole, so that the administrator sees the path the collector refuses and can remove it.
      std::vector<std::string> raw;
      registry.getMultiString(key, "optCounters", &raw);
      for (auto& path : raw) {
        // Keeps the first of equal paths: A, B, A becomes A, B. The search comes before the move,
        // while `path` still holds its text.
        if (std::find(stored.counters.begin(), stored.counters.end(), path) == stored.counters.end()) {
          stored.counters.push_back(std::move(path));
        }
      }
      break;
    }
    case CounterListStatus::Unreadable:
    case CounterListStatus::NoPath:
      break;
  }
  std::uint32_t interval = 0;
  if (registry.getDword(key, "optTimeInt", &interval)) stored.interval = static_cast<int>(interval);
  std::string bufferName;
  if (registry.getString(key, "optBufferName", &bufferName)) stored.bufferName = bufferName;
  return stored;
}

bool bufferFileHoldsRecords(const std::filesystem::path& bufferName) {
  // Opened as the collector opens it, and never left waiting on a pipe someone put in its place.
  const platform::UniqueFd fd(::open(bufferName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return false;
  // The header of every counter the collector takes fits in far less; a file without its two lines within this
  // much is no header-only buffer.
  constexpr off_t kHeaderSearchLimit = 1 << 20;
  const off_t searched = std::min<off_t>(info.st_size, kHeaderSearchLimit);
  std::vector<char> head(static_cast<std::size_t>(searched));
  const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
  if (got <= 0) return true;
  const auto first = std::find(head.begin(), head.begin() + got, '\n');
  const auto second = first == head.begin() + got ? first : std::find(first + 1, head.begin() + got, '\n');
  if (second == head.begin() + got) return true;
  return info.st_size > static_cast<off_t>(second - head.begin()) + 1;
}

bool applyDiscardsRecords(platform::Registry& registry, const std::string& bufferName) {
  if (!bufferFileHoldsRecords(bufferName)) return false;
  const std::string key = collectorKeyPath();
  std::uint32_t flag = 1;
  std::string storedName;
  const bool replacedAnyway = registry.getDword(key, "notFirstStartFlag", &flag).isOk() && flag != 1 &&
                              registry.getString(key, "optBufferName", &storedName).isOk() && storedName == bufferName;
  return !replacedAnyway;
}

ApplyResult applyCollectorSettings(platform::Registry& registry, const CollectorSettingsInput& input,
                                   const std::filesystem::path& moduleDirectory, const platform::PerfRoots& roots,
                                   const std::function<bool(const std::string& bufferName)>& allowDiscard) {
  ApplyResult result;
  if (input.counterPaths.empty()) {
    result.message = kNoCountersText;
    return result;
  }
  std::vector<std::string> paths;
  std::string failedPath, why;
  if (!expandChosenPaths(input.counterPaths, roots, &paths, &failedPath, &why)) {
    result.message = "Couldn't store the counter " + failedPath + ": " + why;
    return result;
  }
  const int interval = intervalFromText(input.intervalText);
  if (interval < 1) {
    result.message = "Time interval should be from 1 to 9999 minutes";
    return result;
  }
  const std::string bufferName = input.bufferName.empty() ? (moduleDirectory / "cbbuffer").string() : input.bufferName;
  const std::string csvFileName =
      input.csvFileName.empty() ? (moduleDirectory / "CSVoutp").string() : input.csvFileName;
  if (bufferName.size() > kMaxBufferNameLength) {
    result.message = "Buffer name should be at most 1023 characters long";
    return result;
  }

  // Asked before the transaction, so that no registry lock is held while the administrator thinks it over.
  if (applyDiscardsRecords(registry, bufferName) && !(allowDiscard && allowDiscard(bufferName))) {
    result.declined = true;
    return result;
  }

  const std::string key = collectorKeyPath();
  platform::Transaction transaction(registry);
  if (!transaction.beginStatus() || !registry.createKey(key)) {
    result.message = kKeyNotWritableText;
    return result;
  }
  platform::Status written = registry.setDword(key, "notFirstStartFlag", 0);
  if (written) written = registry.setString(key, "optBufferName", bufferName);
  if (written) written = registry.setString(key, "csvFileName", csvFileName);
  if (written) written = registry.setDword(key, "optTimeInt", static_cast<std::uint32_t>(interval));
  if (written) written = registry.setMultiString(key, "optCounters", paths);
  if (written) written = transaction.commit();
  if (!written) {
    // Leaving the scope without a commit takes back what was written: the options stay as they were.
    result.message = kNotSavedText;
    return result;
  }
  result.stored = true;
  result.storedPaths = std::move(paths);
  return result;
}
