#include "platform/perf_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace platform {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when `line` starts with `key` followed by a blank: the line of that key in a file such as /proc/vmstat.
bool isLineOf(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line.starts_with(key) && isBlank(line[key.size()]);
}

// True when `text` holds the line of each of `keys`.
bool holdsLinesOf(std::string_view text, std::span<const std::string_view> keys) {
  return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
      if ((at == 0 || text[at - 1] == '\n') && isLineOf(text.substr(at), key)) return true;
    }
    return false;
  });
}

// Whether a read that asked for `asked` bytes of a file of that shape and got `got` has reached the end.
bool reachedEnd(SourceShape shape, std::size_t asked, std::size_t got) {
  switch (shape) {
    case SourceShape::kUnknown:
      return false;
    case SourceShape::kWhole:
      return got < asked;
    case SourceShape::kShortLines:
      return got < asked && got + kShortLine <= static_cast<std::size_t>(pageSizeBytes());
  }
  return false;
}

// Reads the file open at `fd` from its start to its end into *out, whose capacity is reused. Returns false, *out
// empty, when a read fails.
bool readFromStart(int fd, std::string* out, SourceShape shape = SourceShape::kUnknown) {
  std::size_t used = 0;
  std::size_t capacity = std::max<std::size_t>(out->capacity(), 4096);
  for (;;) {
    out->resize(capacity);
    const ssize_t n = ::pread(fd, out->data() + used, capacity - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      out->clear();
      return false;
    }
    if (n == 0) break;
    const std::size_t asked = capacity - used;
    used += static_cast<std::size_t>(n);
    if (reachedEnd(shape, asked, static_cast<std::size_t>(n))) break;
    if (used == capacity) capacity *= 2;
  }
  out->resize(used);
  return true;
}

// True for the proc or sysfs file system, whose paths always name the same kernel file.
bool isKernelStatisticsFileSystem(const struct statfs& fs) {
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

// True for a file of the proc or sysfs file system.
bool isKernelStatisticsFile(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && isKernelStatisticsFileSystem(fs);
}

UniqueFd openForReading(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// Replaces *names with the entries `dir` lists from where it stands, "." and ".." left out.
void readNames(DIR* dir, std::vector<std::string>* names) {
  names->clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names->emplace_back(name);
  }
}

// The longest entry a folder listing of the kernel gives: its name is a file name, at most 255 bytes.
constexpr std::size_t kLongestEntry = 512;

// Replaces *names with the entries of the proc or sysfs folder open at `fd`, "." and ".." left out, listed from its
// start into `buffer`. These file systems fill a listing with entries until the next one does not fit, so a listing
// that left room for the longest entry holds the last: the read that would find nothing more is spared. Returns
// false when a listing fails.
bool listKernelFolder(int fd, std::vector<char>* buffer, std::vector<std::string>* names) {
  names->clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  buffer->resize(32768);
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer->data(), buffer->size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (long at = 0; at < n;) {
      // The kernel's records have the layout of dirent64, each aligned for it.
      const auto* entry = reinterpret_cast<const dirent64*>(buffer->data() + at);
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names->emplace_back(name);
      at += entry->d_reclen;
    }
    if (static_cast<std::size_t>(n) + kLongestEntry <= buffer->size()) return true;
  }
}

}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string* out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  out->clear();
  return readFromStart(fd.get(), out);
}

KeptSourceFiles::Kept* KeptSourceFiles::open(const std::string& path, std::string* notKept,
                                             const std::string** content) {
  *content = nullptr;
  for (Kept& kept : kept_) {
    if (kept.path != path) continue;
    // Opened again in its place: the texts of the other kept files may be in use.
    if (!kept.fd.valid()) kept.fd = openForReading(path);
    return kept.fd.valid() ? &kept : nullptr;
  }
  UniqueFd fd = openForReading(path);
  if (!fd.valid()) return nullptr;
  if (kept_.size() < kMaxKept && isKernelStatisticsFile(fd.get())) {
    kept_.push_back({path, std::move(fd), std::string(), false, 0});
    return &kept_.back();
  }
  notKept->clear();
  if (readFromStart(fd.get(), notKept)) *content = notKept;
  return nullptr;
}

const std::string* KeptSourceFiles::read(const std::string& path, std::string* notKept, SourceShape shape) {
  const std::string* content = nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Kept* kept = open(path, notKept, &content);
    if (kept == nullptr) return content;
    if (readFromStart(kept->fd.get(), &kept->content, shape)) {
      kept->used = true;
      return &kept->content;
    }
    // Gone since it was opened (its process ended, its device went): open the path again, once.
    kept->fd.reset();
  }
  return nullptr;
}

const std::string* KeptSourceFiles::readLines(const std::string& path, std::span<const std::string_view> keys,
                                              std::string* notKept) {
  if (keys.empty() || keys.size() > 64) return read(path, notKept);
  const std::string* content = nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Kept* kept = open(path, notKept, &content);
    if (kept == nullptr) return content;
    std::string& text = kept->content;
    std::uint64_t found = 0;  // a bit per key
    std::size_t missing = keys.size();
    std::size_t scanned = 0;  // the complete lines before it have been looked at
    std::size_t used = 0;
    // The first reading asks for as much as the previous one needed and a little more, for the numbers on the lines
    // before that grow a digit now and then, so that it usually does; the kernel makes only what is asked for.
    std::size_t ask = std::max<std::size_t>(kept->linesRead + 128, 1024);
    bool failed = false;
    bool ended = false;
    while (missing > 0) {
      if (text.size() < used + ask) text.resize(used + ask);
      const ssize_t n = ::pread(kept->fd.get(), text.data() + used, ask, static_cast<off_t>(used));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0;
        ended = n == 0;
        break;
      }
      used += static_cast<std::size_t>(n);
      ask = 1024;
      while (missing > 0) {
        const void* end = std::memchr(text.data() + scanned, '\n', used - scanned);
        if (end == nullptr) break;
        const std::string_view line(text.data() + scanned, static_cast<const char*>(end) - (text.data() + scanned));
        scanned += line.size() + 1;
        for (std::size_t k = 0; k < keys.size(); ++k) {
          const std::uint64_t bit = std::uint64_t{1} << k;
          if ((found & bit) == 0 && isLineOf(line, keys[k])) {
            found |= bit;
            --missing;
          }
        }
      }
    }
    if (failed) {
      kept->fd.reset();  // gone since it was opened: open the path again, once
      continue;
    }
    // Whole lines only, unless the file ended: then all of it, as a whole reading gives it.
    text.resize(ended ? used : scanned);
    if (!ended) kept->linesRead = scanned;
    kept->used = true;
    return &text;
  }
  return nullptr;
}

bool KeptSourceFiles::list(const std::string& path, std::vector<std::string>* names) {
  for (KeptFolder& folder : folders_) {
    if (folder.path != path) continue;
    // Gone, or really empty: the plain listing tells which.
    if (!listKernelFolder(folder.fd.get(), &entries_, names) || names->empty()) break;
    folder.used = true;
    return true;
  }
  std::erase_if(folders_, [&](const KeptFolder& folder) { return folder.path == path; });
  if (folders_.size() < kMaxKept) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid() && isKernelStatisticsFile(fd.get()) && listKernelFolder(fd.get(), &entries_, names)) {
      folders_.push_back({path, std::move(fd), true});
      return true;
    }
  }
  return listDirectory(path, names);
}

bool KeptSourceFiles::exists(const std::string& path) {
  for (Found& found : found_) {
    if (found.path != path) continue;
    found.used = true;
    return true;
  }
  if (!pathExists(path)) return false;
  struct statfs fs {};
  if (found_.size() < kMaxKept && ::statfs(path.c_str(), &fs) == 0 && isKernelStatisticsFileSystem(fs)) {
    found_.push_back({path, true});
  }
  return true;
}

void KeptSourceFiles::endCollection() {
  std::erase_if(kept_, [](const Kept& kept) { return !kept.used; });
  for (Kept& kept : kept_) kept.used = false;
  std::erase_if(folders_, [](const KeptFolder& folder) { return !folder.used; });
  for (KeptFolder& folder : folders_) folder.used = false;
  std::erase_if(found_, [](const Found& found) { return !found.used; });
  for (Found& found : found_) found.used = false;
}

bool listDirectory(const std::filesystem::path& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  // Closed on every way out, including a throwing push_back.
  const std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
  readNames(dir, names);
  return true;
}

bool pathExists(const std::filesystem::path& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

bool isReadableFolder(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).valid();
}

void SampleContext::restart() {
  filesUsed_ = 0;
  contents_.clear();
}

const std::string* SampleContext::procFile(std::string_view relative, SourceShape shape) {
  return cached(roots_.proc, relative, shape);
}

const std::string* SampleContext::sysFile(std::string_view relative, SourceShape shape) {
  return cached(roots_.sys, relative, shape);
}

const std::string* SampleContext::procFileLines(std::string_view relative, std::span<const std::string_view> keys) {
  return cached(roots_.proc, relative, SourceShape::kUnknown, keys);
}

const std::string& SampleContext::pathBelow(const std::filesystem::path& root, std::string_view relative) {
  path_ = root.native();
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += relative;
  return path_;
}

const std::string* SampleContext::cached(const std::filesystem::path& root, std::string_view relative,
                                         SourceShape shape, std::span<const std::string_view> keys) {
  const bool firstLines = !keys.empty();
  for (std::size_t i = 0; i < filesUsed_; ++i) {
    File& file = files_[i];
    // A whole content serves for the first lines too, and a file that could not be read is missing either way.
    if (file.root != &root || file.relative != relative ||
        (file.content != nullptr && file.firstLines && !firstLines)) {
      continue;
    }
    if (file.content == nullptr || !file.firstLines || holdsLinesOf(*file.content, keys)) return file.content;
    // First lines read for other keys that stop before these: the whole file in their place serves both. A kept
    // file's text is replaced where it is, so what was handed out before stays valid.
    const std::string& path = pathBelow(root, relative);
    std::string& read = contents_.emplace_back();
    const std::string* whole = kept_ == nullptr ? (readWholeFile(path, &read) ? &read : nullptr)
                                                : kept_->read(path, &read, SourceShape::kUnknown);
    if (whole != &read) contents_.pop_back();
    file.firstLines = false;
    file.content = whole;
    return whole;
  }
  const std::string& path = pathBelow(root, relative);
  // A text the kept files do not hold lives in contents_ until the next restart.
  std::string& read = contents_.emplace_back();
  const std::string* content = kept_ == nullptr ? (readWholeFile(path, &read) ? &read : nullptr)
                               : firstLines     ? kept_->readLines(path, keys, &read)
                                                : kept_->read(path, &read, shape);
  if (content != &read) contents_.pop_back();
  if (filesUsed_ == files_.size()) files_.emplace_back();
  File& file = files_[filesUsed_++];
  file.root = &root;
  file.relative = relative;
  file.firstLines = firstLines;
  file.content = content;
  return content;
}

bool SampleContext::sysFolder(std::string_view relative, std::vector<std::string>* names) {
  const std::string& path = pathBelow(roots_.sys, relative);
  return kept_ != nullptr ? kept_->list(path, names) : listDirectory(path, names);
}

bool SampleContext::sysPathExists(std::string_view relative) {
  const std::string& path = pathBelow(roots_.sys, relative);
  return kept_ != nullptr ? kept_->exists(path) : pathExists(path);
}

std::string_view FieldReader::next() {
  std::size_t start = 0;
  while (start < text_.size() && isBlank(text_[start])) ++start;
  std::size_t end = start;
  while (end < text_.size() && !isBlank(text_[end])) ++end;
  const std::string_view field = text_.substr(start, end - start);
  text_.remove_prefix(end);
  return field;
}

bool FieldReader::nextU64(std::uint64_t* out) {
  const std::string_view field = next();
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) {
    *out = 0;
    return false;
  }
  *out = value;
  return true;
}

void FieldReader::skip(int count) {
  for (int i = 0; i < count; ++i) next();
}

std::uint64_t fieldU64(std::string_view field) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

std::uint64_t keyedValue(std::string_view text, std::string_view key, bool* found) {
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t pos = text.find(key, at);
    if (pos == std::string_view::npos) break;
    const bool lineStart = pos == 0 || text[pos - 1] == '\n';
    const std::size_t after = pos + key.size();
    if (lineStart && after < text.size() && text[after] == ':') {
      FieldReader fields(text.substr(after + 1));
      std::uint64_t value = 0;
      const bool ok = fields.nextU64(&value);
      if (found) *found = ok;
      return value;
    }
    at = pos + 1;
  }
  if (found) *found = false;
  return 0;
}

long clockTicksPerSecond() {
  static const long ticks = [] {
    const long value = ::sysconf(_SC_CLK_TCK);
    return value > 0 ? value : 100;
  }();
  return ticks;
}

long pageSizeBytes() {
  static const long size = [] {
    const long value = ::sysconf(_SC_PAGESIZE);
    return value > 0 ? value : 4096;
  }();
  return size;
}

}  // namespace platform
