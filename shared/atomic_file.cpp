#include "shared/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/unique_fd.h"

namespace {

bool writeAll(int fd, std::string_view content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool readWholeFile(const std::filesystem::path& file, std::size_t maxSize, std::string* content) {
  // O_NONBLOCK: a FIFO planted in place of the file must not hang the reader until someone writes to it.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) > maxSize) return false;
  std::string read;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    read.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat.
    if (read.size() > maxSize) return false;
  }
  *content = std::move(read);
  return true;
}

bool replaceFileContent(const std::filesystem::path& file, std::string_view content) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  const std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp creates the name exclusively, so nothing planted at it can be followed.
  platform::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  const std::string temporary(name.data());
  auto fail = [&temporary]() {
    ::unlink(temporary.c_str());
    return false;
  };

  mode_t mode = 0644;
  struct stat old {};
  if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  if (::fchmod(fd.get(), mode) != 0) return fail();
  if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0) return fail();
  // A late write error shows up at close on some file systems.
  if (::close(fd.release()) != 0) return fail();
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail();
  // The rename itself is durable only once the folder is; a failure here leaves a correct file, so it is ignored.
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}
