#include "platform/perf_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include "platform/unique_fd.h"

namespace platform {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool readWholeFile(const std::filesystem::path& path, std::string* out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  out->clear();
  std::size_t used = 0;
  std::size_t capacity = 4096;
  for (;;) {
    out->resize(capacity);
    const ssize_t n = ::read(fd.get(), out->data() + used, capacity - used);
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
    if (entry.first == key) return &entry.second;
  }
  if (std::find(missing_.begin(), missing_.end(), key) != missing_.end()) return nullptr;
  std::string content;
  if (!readWholeFile(root / relative, &content)) {
    missing_.push_back(std::move(key));
    return nullptr;
  }
  files_.emplace_back(std::move(key), std::move(content));
  return &files_.back().second;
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
