#include "platform/perf_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

namespace platform {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the file open at `fd` from its start to its end into *out, whose capacity is reused. Returns false, *out
// empty, when a read fails.
bool readFromStart(int fd, std::string* out) {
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
    used += static_cast<std::size_t>(n);
    if (used == capacity) capacity *= 2;
  }
  out->resize(used);
  return true;
}

// True for a file of the proc or sysfs file system, whose path always names the same kernel file.
bool isKernelStatisticsFile(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

UniqueFd openForReading(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string* out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  out->clear();
  return readFromStart(fd.get(), out);
}

const std::string* KeptSourceFiles::read(const std::string& path, std::string* notKept) {
  for (Kept& kept : kept_) {
    if (kept.path != path) continue;
    if (readFromStart(kept.fd.get(), &kept.content)) {
      kept.used = true;
      return &kept.content;
    }
    // Gone since it was opened: open the path again, as a reading without a kept file would.
    kept.fd = openForReading(path);
    if (kept.fd.valid() && readFromStart(kept.fd.get(), &kept.content)) {
      kept.used = true;
      return &kept.content;
    }
    kept.fd.reset();
    kept.content.clear();
    kept.used = false;  // closed and forgotten at the end of the collection
    return nullptr;
  }
  UniqueFd fd = openForReading(path);
  if (!fd.valid()) return nullptr;
  if (kept_.size() < kMaxKept && isKernelStatisticsFile(fd.get())) {
    Kept kept{path, std::move(fd), std::string(), true};
    if (!readFromStart(kept.fd.get(), &kept.content)) return nullptr;
    kept_.push_back(std::move(kept));
    return &kept_.back().content;
  }
  notKept->clear();
  return readFromStart(fd.get(), notKept) ? notKept : nullptr;
}

bool KeptSourceFiles::list(const std::string& path, std::vector<std::string>* names) {
  const auto readAll = [names](DIR* dir) {
    names->clear();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") names->emplace_back(name);
    }
  };
  for (KeptFolder& folder : folders_) {
    if (folder.path != path) continue;
    ::rewinddir(folder.dir.get());
    readAll(folder.dir.get());
    if (names->empty()) break;  // gone, or really empty: the plain listing tells which
    folder.used = true;
    return true;
  }
  std::erase_if(folders_, [&](const KeptFolder& folder) { return folder.path == path; });
  if (folders_.size() < kMaxKept) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid() && isKernelStatisticsFile(fd.get())) {
      std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
      if (dir != nullptr) {
        fd.release();  // the folder owns it now
        readAll(dir.get());
        folders_.push_back({path, std::move(dir), true});
        return true;
      }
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
  if (found_.size() < kMaxKept && ::statfs(path.c_str(), &fs) == 0 &&
      (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC)) {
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
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names->emplace_back(name);
  }
  return true;
}

bool pathExists(const std::filesystem::path& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

const std::string* SampleContext::procFile(std::string_view relative) {
  return cached(roots_.proc, relative);
}

const std::string* SampleContext::sysFile(std::string_view relative) {
  return cached(roots_.sys, relative);
}

const std::string* SampleContext::cached(const std::filesystem::path& root, std::string_view relative) {
  // A handful of files per collection: a linear search beats hashing here.
  std::string key = root.native();
  key += '\0';
  key += relative;
  for (const auto& entry : files_) {
    if (entry.first == key) return entry.second;
  }
  if (std::find(missing_.begin(), missing_.end(), key) != missing_.end()) return nullptr;
  const std::filesystem::path path = root / relative;
  std::string read;
  const std::string* content = kept_ != nullptr             ? kept_->read(path.native(), &read)
                               : readWholeFile(path, &read) ? &read
                                                            : nullptr;
  if (content == &read) {
    contents_.push_back(std::move(read));
    content = &contents_.back();
  }
  if (content == nullptr) {
    missing_.push_back(std::move(key));
    return nullptr;
  }
  files_.emplace_back(std::move(key), content);
  return content;
}

bool SampleContext::list(const std::filesystem::path& path, std::vector<std::string>* names) {
  return kept_ != nullptr ? kept_->list(path.native(), names) : listDirectory(path, names);
}

bool SampleContext::exists(const std::filesystem::path& path) {
  return kept_ != nullptr ? kept_->exists(path.native()) : pathExists(path);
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
