#include "Pellora/profile_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "shared/number_text.h"

namespace {

constexpr std::size_t kMaxProfileFileSize = 16u << 20;

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Closes now and tells whether the close succeeded (a late write error shows up here on some file systems).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Splits `line` at blanks into at most `count` + 1 tokens; true when there are exactly `count`.
bool splitNumbers(std::string_view line, std::string_view* tokens, std::size_t count) {
  std::size_t found = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    if (found == count) return false;
    tokens[found++] = line.substr(start, i - start);
  }
  return found == count;
}

}  // namespace

ProfileReader::ProfileReader(std::string content) : content_(std::move(content)) {}

int ProfileReader::open(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO planted in place of a profile must not hang the reader until someone writes to it.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return -1;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxProfileFileSize) return -1;
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > kMaxProfileFileSize) return -1;
  }
  content_ = std::move(content);
  position_ = 0;
  return 0;
}

bool ProfileReader::readLine(std::string* line) {
  if (atEnd()) return false;
  const std::size_t from = position_;
  const std::size_t end = content_.find('\n', from);
  std::size_t stop = end == std::string::npos ? content_.size() : end;
  position_ = end == std::string::npos ? content_.size() : end + 1;
  if (stop > from && content_[stop - 1] == '\r') --stop;
  line->assign(content_, from, stop - from);
  return true;
}

bool ProfileReader::readInt32s(std::int32_t* values, std::size_t count) {
  std::string line;
  if (!readLine(&line)) return false;
  std::vector<std::string_view> tokens(count);
  if (!splitNumbers(line, tokens.data(), count)) return false;
  std::vector<std::int32_t> parsed(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!parseInt32(tokens[i], &parsed[i])) return false;
  }
  for (std::size_t i = 0; i < count; ++i) values[i] = parsed[i];
  return true;
}

bool ProfileReader::readInt64(std::int64_t* value) {
  std::string line;
  if (!readLine(&line)) return false;
  std::string_view token;
  return splitNumbers(line, &token, 1) && parseInt64(token, value);
}

bool ProfileReader::readUint32(std::uint32_t* value) {
  std::string line;
  if (!readLine(&line)) return false;
  std::string_view token;
  return splitNumbers(line, &token, 1) && parseUint32(token, value);
}

void ProfileWriter::line(std::string_view text) {
  content_.append(text);
  content_.push_back('\n');
}

void ProfileWriter::textLine(std::string_view text) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    ok_ = false;
    return;
  }
  line(text);
}

void ProfileWriter::numbers(std::initializer_list<std::int64_t> values) {
  std::string text;
  for (const std::int64_t v : values) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, v);
    if (!text.empty()) text.push_back(' ');
    text.append(digits, result.ptr);
  }
  line(text);
}

int ProfileWriter::commit(const std::filesystem::path& file) const {
  if (!ok_) return -1;
  return replaceFileContent(file, content_);
}

int replaceFileContent(const std::filesystem::path& file, std::string_view content) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the name exclusively, so nothing planted at it can be followed.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return -1;
  const std::string temporary(name.data());
  auto fail = [&temporary]() {
    ::unlink(temporary.c_str());
    return -1;
  };

  mode_t mode = 0644;
  struct stat old {};
  if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  if (::fchmod(fd.get(), mode) != 0) return fail();

  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail();
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail();
  if (!fd.close()) return fail();
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail();
  // The rename itself is durable only once the folder is; a failure here leaves a correct file, so it is ignored.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return 0;
}
