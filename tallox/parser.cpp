#include "tallox/parser.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "buffer/bc_options.h"
#include "buffer/cyclical_buffer.h"
#include "platform/unique_fd.h"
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

// The buffer must be a regular file: a pipe or a device would block or never end.
platform::UniqueFd openBuffer(const std::string& name) {
  if (name.empty()) return platform::UniqueFd();
  platform::UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return platform::UniqueFd();
  return fd;
}

// Whether "-of" names a file the table can be written to without blocking: a regular file, or none yet. Opened
// without blocking, so that a FIFO with nobody reading it cannot hang the parser in open. *empty tells whether the
// file is empty now (a new one is).
bool regularOutput(const std::string& path, bool* empty) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *empty = info.st_size == 0;
  return true;
}

bool sameFile(const std::string& path, int fd) {
  struct stat a {};
  struct stat b {};
  return ::stat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the output file unless the table in it was finished: the caller only looks whether the file is there,
// so a half-written table, whether a step failed or memory ran out, must not pass for a result.
class UnfinishedOutput {
 public:
  UnfinishedOutput(std::string name, std::ofstream& file) : name_(std::move(name)), file_(file) {}
  ~UnfinishedOutput() {
    if (finished_) return;
    file_.close();
    std::error_code ignored;
    // A device or pipe named by "-of" is left alone; only a regular file is removed.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(name_, ignored))) {
      std::filesystem::remove(name_, ignored);
    }
  }
  UnfinishedOutput(const UnfinishedOutput&) = delete;
  UnfinishedOutput& operator=(const UnfinishedOutput&) = delete;
  void finish() { finished_ = true; }

 private:
  std::string name_;
  std::ofstream& file_;
  bool finished_ = false;
};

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

  const platform::UniqueFd buffer = openBuffer(settings.bufferName);
  if (!buffer.valid()) return fail(kCodeBufferFile);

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
  std::optional<UnfinishedOutput> unfinished;
  if (outputName) {
    // Truncating the buffer itself would lose the month of samples it holds.
    if (sameFile(*outputName, buffer.get())) return fail(kCodeOutputFile);
    bool empty = false;
    if (!regularOutput(*outputName, &empty)) return fail(kCodeOutputFile);
    // An empty file is written from its start without truncating it: after a truncation the file system starts
    // writing the whole table out to disk when the file is closed, on the time of the run the caller waits for.
    file.open(*outputName, (empty ? std::ios::in : std::ios::trunc) | std::ios::out | std::ios::binary);
    if (!file) return fail(kCodeOutputFile);
    unfinished.emplace(*outputName, file);
  }
  std::ostream& output = outputName ? static_cast<std::ostream&>(file) : standardOutput;

  const BufferGeometry geometry{settings.headGrpOffset, settings.collsCount, std::max(1, settings.timeInt)};
  BufferReader reader(buffer.get(), bufferRecordSize(geometry.collsCount));
  StatisticsTable table(reader, header, geometry, parsed, now, output);
  int code = isPlainRange(parsed) ? table.printStats() : table.printStatsTwoMonths();
  if (code < 0) code = kCodeBufferFile;
  if (code == 0 && !table.flush()) code = kCodeOutputFile;
  if (code != 0) return fail(code);
  if (unfinished) unfinished->finish();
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
