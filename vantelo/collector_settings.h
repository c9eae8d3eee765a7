// The collector's options as the configuration tool reads and writes them under the collector key
// (shared/collector_key.h): what the dialog shows at its start, the file names it proposes, and what Apply stores.
// Apply stores every value in one registry transaction, so a write that fails leaves the options as they were
// and the failure is reported; it never stores a wildcard path (the collector keeps one value per path) nor a
// path the collector would refuse. Registry reads and writes only; any one thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/perf_source.h"

namespace platform {
class Registry;
}

// The texts the tool shows for Apply's failures.
inline constexpr char kNoCountersText[] = "You should add atlist one counter to counters list";
inline constexpr char kKeyNotWritableText[] = "Couldn't open or create specified registry key";
inline constexpr char kNotSavedText[] = "Couldn't save some options to registry";
inline constexpr char kLoadFailedText[] = "Couldn't load options from registry";

// The interval edit holds at most this many digits.
inline constexpr std::size_t kIntervalDigits = 4;
// optBufferName holds at most this many characters (the readers take a 1024-byte area).
inline constexpr std::size_t kMaxBufferNameLength = 1023;

// The interval the edit's text stands for: its first four characters read as a decimal number, 10 when they do
// not start with a digit.
int intervalFromText(const std::string& text);

// The buffer and statistics file names the dialog proposes: <rootDirectory>/cbuffer and <rootDirectory>/CSVoutp
// when SOFTWARE\Tevrana holds an absolute rootDirectory, else (missing, empty or relative) the same names in
// `moduleDirectory`.
struct ProposedFileNames {
  std::string bufferName;
  std::string csvFileName;
};
ProposedFileNames proposedFileNames(platform::Registry& registry, const std::filesystem::path& moduleDirectory);

// What the collector key says at the dialog's start.
struct StoredCollectorSettings {
  bool keyOpened = false;
  enum class FirstStart {
    Missing,       // no notFirstStartFlag: the collector was never configured; no option is read
    BufferExists,  // 1: the next start reuses the buffer file
    NewBuffer,     // any other value: the next start makes a new buffer file
  } firstStart = FirstStart::Missing;
  std::vector<std::string> counters;  // optCounters in order, each once, whole however long
  std::optional<int> interval;        // optTimeInt
  std::optional<std::string> bufferName;
  std::string problem;  // a text to show when the options could not be read; empty otherwise
};
StoredCollectorSettings readCollectorSettings(platform::Registry& registry);

// What the dialog hands Apply: the chosen paths in order and the texts of its edits.
struct CollectorSettingsInput {
  std::vector<std::string> counterPaths;
  std::string intervalText;
  std::string bufferName;
  std::string csvFileName;
};

struct ApplyResult {
  bool stored = false;
  bool declined = false;                 // the records of the buffer were not to be discarded: nothing stored
  std::string message;                   // what to show when nothing was stored (empty when declined)
  std::vector<std::string> storedPaths;  // optCounters as stored: the wildcards expanded
};

// Whether the file `bufferName` holds anything that a first start of the collector would empty: a regular file
// (not a link, which the collector refuses to open) with bytes past its two header lines, or with bytes and no
// such header. A file that cannot be opened holds nothing. Reads at most the header; never waits on the file.
bool bufferFileHoldsRecords(const std::filesystem::path& bufferName);

// Whether storing options with the buffer name `bufferName` would make the collector's next start discard records
// it would otherwise keep: the file holds records and the stored options do not already have that same file
// replaced at the next start (notFirstStartFlag there and not 1, with optBufferName the same name).
bool applyDiscardsRecords(platform::Registry& registry, const std::string& bufferName);

// Stores the options under the collector key, creating it when missing: notFirstStartFlag = 0 (so the next start
// makes a new buffer), optBufferName (`moduleDirectory`/cbbuffer when the edit is empty), csvFileName
// (`moduleDirectory`/CSVoutp when empty), optTimeInt, optCounters. Nothing is stored, and `message` says why, when
// no counter is chosen, a wildcard path matches nothing or a path is too long, the interval is 0, the key cannot
// be created or any write fails. When the options are valid but storing them would discard the buffer's records
// (applyDiscardsRecords), `allowDiscard` is asked first with the buffer name; unless it says true (an empty one
// never does) nothing is stored and the result is `declined`.
ApplyResult applyCollectorSettings(platform::Registry& registry, const CollectorSettingsInput& input,
                                   const std::filesystem::path& moduleDirectory, const platform::PerfRoots& roots,
                                   const std::function<bool(const std::string& bufferName)>& allowDiscard = {});
