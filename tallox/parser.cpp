#include "tallox/parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "kestrun/bc_options.h"
#include "kestrun/cyclical_buffer.h"
#include "tallox/buffer_reader.h"
#include "tallox/parser_options.h"
#include "tallox/parser_report.h"
#include "tallox/statistics_table.h"

namespace Tallox {

namespace {

struct CollectorSettings {
  std::string bufferName;
  int headGrpOffset = -1;
  int collsCount = -1;
  int timeInt = 10;
};

// Reads the collector key. Returns 0, kCodeNoSettings or kCodeBadSettings.
int loadSettings(CollectorSettings* settings) {
  try {
    BCOptions options(false);
    settings->bufferName = options.getBufferName();
    settings->headGrpOffset = options.getHeadGrpOffset();
    settings->collsCount = options.getCollsCount();
    settings->timeInt = options.getTimeInt();
    return 0;
  } catch (const noOptionsFileBCException&) {
    return kCodeNoSettings;
  } catch (const badOptionsFileBCException&) {
    return kCodeBadSettings;
  } catch (const notEnoughMemoryBCException&) {
    return kCodeBadSettings;
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The buffer must be a regular file: a pipe or a device would block or never end.
int openBuffer(const std::string& name) {
  if (name.empty()) return -1;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sameFile(const std::string& path, int fd) {
  struct stat a {};
  struct stat b {};
  return ::stat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int run(const std::vector<std::string>& arguments, std::ostream& standardOutput, std::ostream& standardError,
        const DateSource& now, const std::string& program) {
  auto fail = [&](int code) { return reportError(code, program, standardOutput, standardError); };

  CollectorSettings settings;
  if (const int code = loadSettings(&settings); code != 0) return fail(code);

  const std::vector<std::string> options(arguments.begin() + std::min<std::size_t>(1, arguments.size()),
                                         arguments.end());
  std::optional<std::string> outputName;
  if (const auto of = std::find(options.begin(), options.end(), "-of"); of != options.end()) {
    if (of + 1 == options.end()) return fail(kCodeBadOption);
    outputName = *(of + 1);
  }

  const FileDescriptor buffer(openBuffer(settings.bufferName));
  if (buffer.get() < 0) return fail(kCodeBufferFile);

  // The stored layout decides every seek; a layout that does not fit the file would read garbage as records.
  BufferHeader header;
  if (checkBufferFile(buffer.get(), settings.headGrpOffset, settings.collsCount, false, &header) != BufferCheck::kOk) {
    return fail(kCodeBadSettings);
  }

  ParserOptions parsed;
  if (const int code = parseOptions(options, &parsed); code != 0) return fail(code);
  if (parsed.help != -1) return fail(kCodeHelp);
  if (parsed.empty()) parsed.day = 0;

  std::ofstream file;
  if (outputName) {
    // Truncating the buffer itself would lose the month of samples it holds.
    if (sameFile(*outputName, buffer.get())) return fail(kCodeOutputFile);
    file.open(*outputName, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file) return fail(kCodeOutputFile);
  }
  std::ostream& output = outputName ? static_cast<std::ostream&>(file) : standardOutput;

  const BufferGeometry geometry{settings.headGrpOffset, settings.collsCount, std::max(1, settings.timeInt)};
  BufferReader reader(buffer.get(), bufferRecordSize(geometry.collsCount));
  StatisticsTable table(reader, header, geometry, parsed, now, output);
  int code = isPlainRange(parsed) ? table.printStats() : table.printStatsTwoMonths();
  if (code < 0) code = kCodeBufferFile;
  if (code == 0 && !table.flush()) code = kCodeOutputFile;
  if (code != 0) {
    // A half-written table must not pass for a result: the caller only looks whether the file is there.
    if (outputName) {
      file.close();
      std::error_code ignored;
      if (std::filesystem::is_regular_file(std::filesystem::symlink_status(*outputName, ignored))) {
        std::filesystem::remove(*outputName, ignored);
      }
    }
    return fail(code);
  }
  return 0;
}

}  // namespace

int runParser(const std::vector<std::string>& arguments, std::ostream& standardOutput, std::ostream& standardError,
              const DateSource& now) {
  const std::string program = arguments.empty() ? std::string("tallox") : arguments.front();
  try {
    return run(arguments, standardOutput, standardError, now, program);
  } catch (const std::bad_alloc&) {
    return reportError(kCodeBadSettings, program, standardOutput, standardError);
  }
}

}  // namespace Tallox
