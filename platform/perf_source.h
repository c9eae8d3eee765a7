// What one reading of the kernel's statistics gives the counter query: raw values per instance of a performance
// object, and the context a reading runs in, which finds /proc and /sys under settable roots and reads each file
// at most once per collection however many objects and counters use it (a file read only up to the lines one
// reader needs is read whole when another needs more).
// Used by the object catalogue (perf_objects.h) and the query (perfcounters.h); a SampleContext belongs to one
// thread, and serves one collection after another when restarted between them.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

// Where the kernel's statistics are read from; tests point both at fixture trees.
struct PerfRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
};

// One counter's raw reading. A gauge uses `gauge`; a rate uses the running count `count`; a ratio of deltas uses
// `count` over the running base `base`.
struct RawValue {
  std::uint64_t count = 0;
  std::uint64_t base = 0;
  double gauge = 0.0;
};

struct InstanceSample {
  std::string name;              // raw as read; the query makes it safe and numbers repeats
  std::uint64_t identity = 0;    // what tells a new instance of the same name from the old one (a process's pid)
  std::vector<RawValue> values;  // one per counter of the object, in catalogue order
};

// A single-instance object yields one instance with an empty name.
struct ObjectSample {
  bool ok = false;  // false when the object's sources could not be read at all
  std::vector<InstanceSample> instances;
};

// What a reader knows of how the kernel makes a statistics file, so that a reading can end without one more read
// that finds nothing: a system call costs about as much as the kernel takes to make a short file. Only kept kernel
// files go by it; every other file is read until a read returns nothing.
enum class SourceShape {
  kUnknown,  // read until a read returns nothing
  // Made whole at every read (a single text such as /proc/stat, a sysfs attribute, a sysctl value): a read that
  // returns less than it asked for has reached the end.
  kWhole,
  // Made a line at a time, no line longer than kShortLine bytes (/proc/net/dev): the kernel stops short of what was
  // asked for before the end only for a line that does not fit into the rest of its page-sized buffer, so a read
  // that returns less than it asked for, and at least kShortLine bytes less than a page, has reached the end.
  kShortLines,
};
inline constexpr std::size_t kShortLine = 512;

// The kernel's statistics files a counter query reads at every collection, kept open between collections: a file
// of /proc or /sys is read again from its start through the descriptor it was opened with, which spares the
// kernel the path walk, the open and the close each time (most of what a collection costs besides the kernel
// making the text). So are the folders it lists there, and the paths it finds there (the "device" link of a
// disk, a symbolic link the kernel resolves at every look-up): a path that exists at every collection is the
// same kernel object all along, and one that went is no longer asked for, since the listing it came from no
// longer names it. Only paths of the proc and sysfs file systems are kept, which always name the same file: a
// regular file (a test's fixture) is opened anew at every reading, so that one replaced or removed is seen as it
// is now. A kept file that cannot be read any more (its process ended, its device went) is opened anew once, and
// dropped when that fails; a kept folder that lists nothing is listed anew. At most kMaxKept of each are kept;
// those a collection did not use are closed at its end. Belongs to one query, used by one thread at a time.
class KeptSourceFiles {
 public:
  static constexpr std::size_t kMaxKept = 32;

  // The whole content of the file at `path` now: the kept file's own text, valid until the next endCollection,
  // or for a file that is not kept `notKept`, filled. nullptr when the file cannot be read. `shape` is what the
  // caller knows of the file (see SourceShape).
  const std::string* read(const std::string& path, std::string* notKept, SourceShape shape = SourceShape::kUnknown);
  // As read, but of a kept file only its first lines, up to and including a line that starts with each of `keys`
  // followed by a blank (read to its end when one is missing): the kernel makes a file such as /proc/vmstat
  // line by line as it is read, so what comes after those lines costs nothing. Each key must start one line of
  // the file at most, so that the lines found are the ones the whole file holds. No keys, or more than 64, read
  // the whole file.
  const std::string* readLines(const std::string& path, std::span<const std::string_view> keys, std::string* notKept);
  // As listDirectory.
  bool list(const std::string& path, std::vector<std::string>* names);
  // As pathExists, for a path below an entry that a fresh listing of its folder has just named: a path found at
  // the collection before is taken to be there still.
  bool exists(const std::string& path);
  // Closes the files and folders and forgets the paths not used since the previous call.
  void endCollection();
  std::size_t keptCount() const { return kept_.size() + folders_.size() + found_.size(); }

 private:
  struct Kept {
    std::string path;
    UniqueFd fd;
    std::string content;
    bool used = false;
    std::size_t linesRead = 0;  // of readLines: how far the last one went, where the next starts asking
  };
  Kept* open(const std::string& path, std::string* notKept, const std::string** content);
  struct KeptFolder {
    std::string path;
    UniqueFd fd;
    bool used = false;
  };
  struct Found {
    std::string path;
    bool used = false;
  };
  std::deque<Kept> kept_;
  std::vector<KeptFolder> folders_;
  std::vector<char> entries_;  // what the listing of a kept folder reads into
  std::vector<Found> found_;
};

class SampleContext {
 public:
  // With `kept`, files are read through it (a query's collections); without, each is opened and closed. `roots`
  // must outlive the context.
  explicit SampleContext(const PerfRoots& roots, KeptSourceFiles* kept = nullptr) : roots_(roots), kept_(kept) {}
  SampleContext(const SampleContext&) = delete;
  SampleContext& operator=(const SampleContext&) = delete;

  // Forgets what was read, for the next collection of the same query (what it read is then read again); the
  // room it took is kept for that collection.
  void restart();

  const PerfRoots& roots() const { return roots_; }
  // True for the collections of a query, which read the same files again and again.
  bool keepsFiles() const { return kept_ != nullptr; }

  // The whole content of <proc root>/<relative>, read once per context and kept; nullptr when it cannot be read.
  // `shape` is what the caller knows of how the kernel makes the file.
  const std::string* procFile(std::string_view relative, SourceShape shape = SourceShape::kUnknown);
  // The same under the /sys root.
  const std::string* sysFile(std::string_view relative, SourceShape shape = SourceShape::kUnknown);
  // The first lines of <proc root>/<relative> as KeptSourceFiles::readLines gives them: the whole content when
  // the file is not kept, was read whole in this context already, or was read here for lines that end before
  // these (it is then read whole, for both).
  const std::string* procFileLines(std::string_view relative, std::span<const std::string_view> keys);
  // listDirectory and pathExists of a path under the /sys root, through the query's kept files when there are.
  bool sysFolder(std::string_view relative, std::vector<std::string>* names);
  bool sysPathExists(std::string_view relative);

 private:
  const std::string* cached(const std::filesystem::path& root, std::string_view relative, SourceShape shape,
                            std::span<const std::string_view> keys = {});
  // root / relative, built in path_.
  const std::string& pathBelow(const std::filesystem::path& root, std::string_view relative);

  struct File {
    const std::filesystem::path* root = nullptr;
    std::string relative;
    bool firstLines = false;               // read only up to some lines
    const std::string* content = nullptr;  // nullptr: it could not be read
  };
  const PerfRoots& roots_;
  KeptSourceFiles* kept_;
  // A handful of files per collection: a linear search beats hashing here. The entries past filesUsed_ are those
  // of an earlier collection, kept for the room their names took.
  std::vector<File> files_;
  std::size_t filesUsed_ = 0;
  // A deque, so the contents handed out stay where they are as more files are read.
  std::deque<std::string> contents_;  // of the files read without `kept_`
  std::string path_;
};

// Reads the whole file at `path` into *out (kernel files report no size, so it reads until the end). Returns false
// when the file cannot be opened or read.
bool readWholeFile(const std::filesystem::path& path, std::string* out);

// The names in the folder `path`, "." and ".." left out, in the order the file system gives them. Returns false
// when the folder cannot be read.
bool listDirectory(const std::filesystem::path& path, std::vector<std::string>* names);

// True when something exists at `path`.
bool pathExists(const std::filesystem::path& path);

// True when `path` is a folder that can be listed (as listDirectory would), found without listing it.
bool isReadableFolder(const std::filesystem::path& path);

// --- Field parsing helpers shared by the object readers --------------------------------------------------------

// Walks the blank-separated fields of a text.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}
  // The next field, or an empty view at the end.
  std::string_view next();
  // The next field read as an unsigned decimal; false (and *out = 0) when it is missing or not a number.
  bool nextU64(std::uint64_t* out);
  // Skips `count` fields.
  void skip(int count);
  std::string_view rest() const { return text_; }

 private:
  std::string_view text_;
};

// An unsigned decimal field; 0 for text that is not one. Negative text (a kernel's −1 "unknown") also gives 0.
std::uint64_t fieldU64(std::string_view field);

// Calls `line` for every line of `text` (without its line end).
template <typename F>
void forEachLine(std::string_view text, F&& line) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The value of "Key:   1234 kB" lines (/proc/meminfo, /proc/<pid>/status), in the file's unit; `found` tells
// whether the key was there.
std::uint64_t keyedValue(std::string_view text, std::string_view key, bool* found = nullptr);

// The kernel's clock ticks per second (USER_HZ) and page size, read once.
long clockTicksPerSecond();
long pageSizeBytes();

}  // namespace platform
