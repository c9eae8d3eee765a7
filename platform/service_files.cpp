#include "platform/service_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/machine.h"
#include "platform/security.h"

namespace platform {
namespace {

constexpr std::size_t kMaxServiceNameLength = 256;
// The longest name that names its files as it stands: a file name holds at most 255 bytes, and ".status" is the
// longest ending the folder adds.
constexpr std::size_t kMaxPlainStemLength = 255 - 7;
// How much of a longer name its files keep, before the mark and the hash that tell it from every other name.
constexpr std::size_t kLongNamePrefixLength = 200;
// A status file is a few short lines; anything longer is not one of ours.
constexpr std::size_t kMaxStatusFileSize = 4096;
// The status file is made once at its full size, two slots that each hold a whole record, and from then on rewritten
// in place, one slot at a time: a full disk cannot stop a report, since nothing new has to be allocated, and a
// reader that meets a slot half rewritten (or left so by a crash) reads the other one.
constexpr std::size_t kStatusSlotSize = 1024;
constexpr std::size_t kStatusFileSize = 2 * kStatusSlotSize;
constexpr char kServicesFolderName[] = "services";
constexpr std::string_view kStatusSuffix = ".status";
// Held while a lock file that others may open is replaced, so that two replacers never both take a lock on a file of
// their own making. No service's file ends like it.
constexpr char kReplaceLockName[] = ".replace-lock";

Status errnoStatus(int error, const std::string& what) {
  const int code = (error == EACCES || error == EPERM)    ? kAccessDenied
                   : error == ENOENT                      ? kFileNotFound
                   : (error == ENOSPC || error == EDQUOT) ? kDiskFull
                                                          : kWriteFault;
  return Status(code, what + ": " + std::generic_category().message(error));
}

bool pwriteAll(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// Reads the whole of `fd` from its start, at most `limit` bytes (false beyond that or on a read error).
bool readAll(int fd, std::string* text, std::size_t limit) {
  text->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<std::size_t>(n));
    if (text->size() > limit) return false;
  }
}

// FNV-1a, which tells a slot that was written whole from one that was not.
std::uint32_t slotSum(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

void appendField(std::string* out, const char* key, std::uint32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(key).append(" ").append(digits, end).append("\n");
}

bool parseField(std::string_view text, std::uint32_t* out) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates and
// nothing beyond U+10FFFF.
bool isUtf8(std::string_view text) {
  // By a sequence's length: the bits of its lead byte that carry the code point, and the smallest code point it
  // may carry (a smaller one is an overlong form).
  static constexpr std::uint32_t kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xe0) == 0xc0 ? 2
                               : (lead & 0xf0) == 0xe0 ? 3
                               : (lead & 0xf8) == 0xf0 ? 4
                                                       : 0;
    if (length == 0 || text.size() - i < length) return false;
    std::uint32_t point = lead & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3fu);
    }
    if (point < kLeast[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

// Whole-file record lock of an open file description: released by the kernel when the last descriptor of it
// closes, whichever process holds it.
int setRecordLock(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
}

// When the process `pid` started, in clock ticks after boot (field 22 of /proc/<pid>/stat), and whether it has
// ended (a zombie nobody has reaped yet has). nullopt when /proc does not tell.
struct ProcessStart {
  std::uint64_t ticks = 0;
  bool ended = false;
};
std::optional<ProcessStart> processStart(pid_t pid) {
  UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd.valid() || !readAll(fd.get(), &text, kMaxStatusFileSize)) return std::nullopt;
  // The command name, in parentheses, may hold blanks and parentheses itself: the fields follow the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(close + 1);
  ProcessStart result;
  for (int field = 3; field <= 22; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::string_view value = rest.substr(0, rest.find(' '));
    if (value.empty()) return std::nullopt;
    if (field == 3) result.ended = value == "Z" || value == "X";
    if (field == 22) {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result.ticks);
      if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    }
    rest.remove_prefix(value.size());
  }
  return result;
}

// A lock file others may not open, so that nobody but its writers (and the administrator group) can take its lock.
bool isPrivateLockFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & S_IRWXO) == 0;
}

// Gives a lock file just made its mode: 0660 for root and the administrator group when root made it, else 0600.
Status makeLockFilePrivate(int fd, const std::string& shown) {
  mode_t mode = 0600;
  if (::geteuid() == 0) {
    // The group first: until the mode is set, only root may open the file.
    if (const auto admins = administratorGroupId(); admins && ::fchown(fd, static_cast<uid_t>(-1), *admins) == 0) {
      mode = 0660;
    }
  }
  if (::fchmod(fd, mode) != 0) return errnoStatus(errno, "cannot set the mode of " + shown);
  return Status::ok();
}

// Opens the lock file `file` of the folder for reading and writing, making it private when it is missing.
Status openLockFileIn(const ServicesFolder& folder, const std::string& file, UniqueFd* out) {
  const std::string shown = (servicesDirectory() / file).string();
  for (;;) {
    // Made without a bit for others, so that nobody else can open it even before its mode is set.
    UniqueFd fd(::openat(folder.fd(), file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.valid()) {
      if (Status made = makeLockFilePrivate(fd.get(), shown); !made) {
        ::unlinkat(folder.fd(), file.c_str(), 0);
        return made;
      }
      *out = std::move(fd);
      return Status::ok();
    }
    if (errno != EEXIST) return errnoStatus(errno, "cannot create " + shown);
    fd.reset(::openat(folder.fd(), file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.valid()) {
      *out = std::move(fd);
      return Status::ok();
    }
    // Lock files are never removed, but one may be in the middle of being replaced.
    if (errno == ENOENT) continue;
    if (errno == ELOOP) return Status(kAccessDenied, shown + " is a symbolic link, which is never followed");
    return errnoStatus(errno, "cannot open " + shown);
  }
}

// Waits for a lock; kSuccess, kServiceAlreadyRunning when it is held elsewhere and not `wait`, or why not.
Status takeRecordLock(int fd, bool wait, const std::string& shown) {
  for (;;) {
    if (setRecordLock(fd, F_WRLCK, wait) == 0) return Status::ok();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) {
      return Status(kServiceAlreadyRunning, shown + " is locked by another process");
    }
    return errnoStatus(errno, "cannot lock " + shown);
  }
}

// Replaces the lock file `file`, which others may open, by a private one. Under the folder's replace lock, and only
// while what stands there is still open to others: a private file is never replaced, so a lock taken on one holds.
Status replaceOpenLockFile(const ServicesFolder& folder, const std::string& file) {
  const std::string shown = (servicesDirectory() / file).string();
  UniqueFd guard;
  if (Status opened = openLockFileIn(folder, kReplaceLockName, &guard); !opened) return opened;
  struct stat st {};
  if (::fstat(guard.get(), &st) != 0 || !isPrivateLockFile(st)) {
    return Status(kAccessDenied, (servicesDirectory() / kReplaceLockName).string() + " is open to others; not used");
  }
  if (Status locked = takeRecordLock(guard.get(), true, shown); !locked) return locked;
  if (::fstatat(folder.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isPrivateLockFile(st)) {
    return Status::ok();  // replaced by someone else meanwhile
  }
  const std::string temporary = ".lock." + std::to_string(::getpid()) + "." + std::to_string(::gettid()) + ".tmp";
  ::unlinkat(folder.fd(), temporary.c_str(), 0);
  UniqueFd fresh;
  if (Status made = openLockFileIn(folder, temporary, &fresh); !made) return made;
  // A rename replaces the name and never follows what stood there.
  if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), file.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return errnoStatus(error, "cannot replace " + shown);
  }
  return Status::ok();
}

}  // namespace

Status checkServiceName(const std::string& name) {
  if (name.empty() || name.size() > kMaxServiceNameLength) {
    return Status(kInvalidName, "a service name has 1 to 256 characters");
  }
  // The name becomes part of file names in the services folder, so it must never climb out of it or name the
  // folder itself.
  if (name == "." || name == "..") return Status(kInvalidName, "a service name is not \".\" or \"..\"");
  for (const unsigned char c : name) {
    if (c == '\\' || c == '/' || c < 0x20 || c == 0x7f) {
      return Status(kInvalidName, "a service name holds no \\, / or control characters");
    }
  }
  // Every reader of the name (the registry's text, the tools' output, the windows) takes it as UTF-8.
  if (!isUtf8(name)) return Status(kInvalidName, "a service name is UTF-8 text");
  return Status::ok();
}

std::filesystem::path servicesDirectory() {
  return machineDirectory() / "services";
}

Status ensureServicesDirectory() {
  ServicesFolder folder;
  return folder.open(true);
}

Status ServicesFolder::open(bool create) {
  fd_.reset();
  const auto machine = machineDirectory();
  const auto dir = servicesDirectory();
  // The machine directory itself is the administrator's choice and may be a link; what is inside it is not
  // followed. O_PATH: others may pass through the machine directory without the right to list it.
  UniqueFd parent(::open(machine.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return errnoStatus(errno, "cannot open " + machine.string());
  bool made = false;
  UniqueFd fd;
  for (;;) {
    fd.reset(::openat(parent.get(), kServicesFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) break;
    if (errno == ENOENT && create && !made) {
      if (::mkdirat(parent.get(), kServicesFolderName, 0755) != 0 && errno != EEXIST) {
        return errnoStatus(errno, "cannot create " + dir.string());
      }
      made = true;
      continue;
    }
    if (errno == ELOOP || errno == ENOTDIR) {
      return Status(kAccessDenied, dir.string() + " is not a folder (a link or a file stands in its place)");
    }
    return errnoStatus(errno, "cannot open " + dir.string());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errnoStatus(errno, "cannot read " + dir.string());
  // Everyone may read the status files (anyone may query); only their writers may write.
  if (made && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0755 && ::fchmod(fd.get(), 0755) == 0) {
    st.st_mode = (st.st_mode & ~07777) | 0755;
  }
  if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Status(kAccessDenied, dir.string() + " belongs to another user or others may write in it; it is not used");
  }
  fd_ = std::move(fd);
  return Status::ok();
}

std::string ServicesFolder::pathOf(const std::string& file) const {
  return "/proc/self/fd/" + std::to_string(fd_.get()) + "/" + file;
}

std::string serviceFileStem(const std::string& name) {
  if (name.size() <= kMaxPlainStemLength) return name;
  // FNV-1a over the whole name. Only administrators create services, so a collision is no one's to plant; the
  // backslash, which no service name holds, keeps the stem apart from every name that is its own stem.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string stem = name.substr(0, kLongNamePrefixLength) + "\\";
  for (int shift = 60; shift >= 0; shift -= 4) stem.push_back(kHex[(hash >> shift) & 15]);
  return stem;
}

std::string serviceLockName(const std::string& name) {
  return serviceFileStem(name) + ".lock";
}
std::string serviceStartName(const std::string& name) {
  return serviceFileStem(name) + ".start";
}
std::string serviceStatusName(const std::string& name) {
  return serviceFileStem(name) + std::string(kStatusSuffix);
}
std::string serviceSocketName(const std::string& name) {
  return serviceFileStem(name) + ".sock";
}

std::filesystem::path serviceLockFile(const std::string& name) {
  return servicesDirectory() / serviceLockName(name);
}
std::filesystem::path serviceStartFile(const std::string& name) {
  return servicesDirectory() / serviceStartName(name);
}
std::filesystem::path serviceStatusFile(const std::string& name) {
  return servicesDirectory() / serviceStatusName(name);
}
std::filesystem::path serviceSocketFile(const std::string& name) {
  return servicesDirectory() / serviceSocketName(name);
}

namespace {

// One record as the status file keeps it: "key value" lines, the last "sum" with the checksum of the lines before
// it, padded with NULs to a whole slot.
std::string slotText(const std::string& name, const StoredServiceStatus& stored, std::uint64_t sequence) {
  const ServiceStatus& s = stored.status;
  char digits[24];
  std::string text = "seq ";
  text.append(digits, std::to_chars(digits, digits + sizeof digits, sequence).ptr).append("\n");
  appendField(&text, "type", s.serviceType);
  appendField(&text, "state", s.currentState);
  appendField(&text, "controls", s.controlsAccepted);
  appendField(&text, "win32", s.win32ExitCode);
  appendField(&text, "specific", s.serviceSpecificExitCode);
  appendField(&text, "checkpoint", s.checkPoint);
  appendField(&text, "waithint", s.waitHint);
  appendField(&text, "pid", s.processId);
  text.append("token ").append(stored.token).append("\n");
  // Who wrote it, so that a reader who may not test the locks can tell whether the start that wrote it still runs.
  const auto self = processStart(::getpid());
  text.append("writer ")
      .append(std::to_string(::getpid()))
      .append(" ")
      .append(std::to_string(self ? self->ticks : 0))
      .append("\n");
  // Last but the sum, so that a reader that meets a stem instead of the name still finds the name.
  text.append("name ").append(name).append("\n");
  static const char kHex[] = "0123456789abcdef";
  const std::uint32_t sum = slotSum(text);
  text.append("sum ");
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kHex[(sum >> shift) & 15]);
  text.append("\n");
  text.resize(kStatusSlotSize, '\0');
  return text;
}

// Reads one record from "key value" lines; *sequence, when given, gets its "seq". kInvalidData when it is none.
Status parseRecord(std::string_view text, const std::string& shown, StoredServiceStatus* stored, std::string* name,
                   std::uint64_t* sequence) {
  StoredServiceStatus result;
  std::string recordedName;
  std::uint64_t recordedSequence = 0;
  bool haveState = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lineEnd = rest.find('\n');
    const std::string_view line = rest.substr(0, lineEnd);
    rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (key == "token") {
      result.token = std::string(value);
      continue;
    }
    if (key == "name") {
      recordedName = std::string(value);
      continue;
    }
    if (key == "seq") {
      std::from_chars(value.data(), value.data() + value.size(), recordedSequence);
      continue;
    }
    if (key == "writer") {
      const auto blankAt = value.find(' ');
      const std::string_view pid = value.substr(0, blankAt);
      const std::string_view ticks = blankAt == std::string_view::npos ? std::string_view() : value.substr(blankAt + 1);
      if (!parseField(pid, &result.writerPid)) return Status(kInvalidData, shown + " is not a status file");
      std::from_chars(ticks.data(), ticks.data() + ticks.size(), result.writerStartTime);
      continue;
    }
    std::uint32_t* field = key == "type"         ? &result.status.serviceType
                           : key == "state"      ? &result.status.currentState
                           : key == "controls"   ? &result.status.controlsAccepted
                           : key == "win32"      ? &result.status.win32ExitCode
                           : key == "specific"   ? &result.status.serviceSpecificExitCode
                           : key == "checkpoint" ? &result.status.checkPoint
                           : key == "waithint"   ? &result.status.waitHint
                           : key == "pid"        ? &result.status.processId
                                                 : nullptr;
    if (field == nullptr) continue;
    if (!parseField(value, field)) return Status(kInvalidData, shown + " is not a status file");
    if (field == &result.status.currentState) haveState = true;
  }
  if (!haveState || result.status.currentState < kServiceStopped || result.status.currentState > kServicePaused) {
    return Status(kInvalidData, shown + " is not a status file");
  }
  *stored = std::move(result);
  if (name != nullptr) *name = std::move(recordedName);
  if (sequence != nullptr) *sequence = recordedSequence;
  return Status::ok();
}

// The record of one slot, when the slot holds a whole one: its lines up to the padding, the last of them the sum of
// the others.
bool readSlot(std::string_view slot, const std::string& shown, StoredServiceStatus* stored, std::string* name,
              std::uint64_t* sequence) {
  slot = slot.substr(0, slot.find('\0'));
  constexpr std::size_t kSumLine = 4 + 8 + 1;  // "sum " 8 hex digits "\n"
  if (slot.size() <= kSumLine || slot.substr(slot.size() - kSumLine, 4) != "sum " || slot.back() != '\n') return false;
  std::uint32_t sum = 0;
  const std::string_view digits = slot.substr(slot.size() - kSumLine + 4, 8);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), sum, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  const std::string_view lines = slot.substr(0, slot.size() - kSumLine);
  return sum == slotSum(lines) && parseRecord(lines, shown, stored, name, sequence).isOk();
}

// The newest whole record of a status file's bytes: from the slot with the higher sequence of those that read, or
// for a file of the older kind (one record, replaced whole), from all of it. *slot gets the slot's index (-1 for
// the older kind).
Status readStatusText(const std::string& text, const std::string& shown, StoredServiceStatus* stored, std::string* name,
                      std::uint64_t* sequence, int* slot) {
  if (text.size() != kStatusFileSize) {
    if (slot != nullptr) *slot = -1;
    if (sequence != nullptr) *sequence = 0;
    return parseRecord(text, shown, stored, name, nullptr);
  }
  int newest = -1;
  std::uint64_t newestSequence = 0;
  for (int i = 0; i < 2; ++i) {
    StoredServiceStatus record;
    std::string recordedName;
    std::uint64_t recordedSequence = 0;
    const std::string_view bytes = std::string_view(text).substr(i * kStatusSlotSize, kStatusSlotSize);
    if (!readSlot(bytes, shown, &record, &recordedName, &recordedSequence)) continue;
    if (newest >= 0 && recordedSequence <= newestSequence) continue;
    newest = i;
    newestSequence = recordedSequence;
    *stored = std::move(record);
    if (name != nullptr) *name = std::move(recordedName);
  }
  if (newest < 0) return Status(kInvalidData, shown + " is not a status file");
  if (sequence != nullptr) *sequence = newestSequence;
  if (slot != nullptr) *slot = newest;
  return Status::ok();
}

// Makes the status file anew at its full size (temporary file and rename, 0644), with `record` in its first slot.
Status makeStatusFile(const ServicesFolder& folder, const std::string& target, const std::string& record) {
  // Unique per writer, so the manager and the service process never share a temporary file; without the name, so
  // that it stays short whatever the name's length.
  const std::string temporary = ".status." + std::to_string(::getpid()) + "." + std::to_string(::gettid()) + ".tmp";
  const auto shown = [&](const std::string& file) { return (servicesDirectory() / file).string(); };
  UniqueFd fd(::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) return errnoStatus(errno, "cannot write " + shown(temporary));
  ::fchmod(fd.get(), 0644);
  // Every byte written, so that the file owns all the room its later reports need.
  if (!pwriteAll(fd.get(), record + std::string(kStatusFileSize - record.size(), '\0'), 0)) {
    const int error = errno;
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return errnoStatus(error, "cannot write " + shown(temporary));
  }
  fd.reset();
  if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), target.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder.fd(), temporary.c_str(), 0);
    return errnoStatus(error, "cannot replace " + shown(target));
  }
  return Status::ok();
}

// Reads the status file `file` of the open services folder; *name, when given, gets the service name it records.
Status readStatusFileIn(const ServicesFolder& folder, const std::string& file, StoredServiceStatus* stored,
                        std::string* name) {
  const std::string shown = (servicesDirectory() / file).string();
  UniqueFd fd(::openat(folder.fd(), file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return errnoStatus(errno, "cannot read " + shown);
  std::string text;
  if (!readAll(fd.get(), &text, kMaxStatusFileSize)) {
    if (text.size() > kMaxStatusFileSize) return Status(kInvalidData, shown + " is not a status file");
    return errnoStatus(errno, "cannot read " + shown);
  }
  return readStatusText(text, shown, stored, name, nullptr, nullptr);
}

}  // namespace

Status writeServiceStatusFile(const std::string& name, const StoredServiceStatus& stored) {
  ServicesFolder folder;
  if (Status opened = folder.open(true); !opened) return opened;
  const std::string file = serviceStatusName(name);
  const std::string shown = (servicesDirectory() / file).string();
  // Writers never meet: the manager writes only while no process of the service holds its life lock, the process
  // only while it holds it, and each side one report at a time.
  UniqueFd fd(::openat(folder.fd(), file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) == kStatusFileSize) {
    std::string text;
    StoredServiceStatus current;
    std::uint64_t sequence = 0;
    int slot = -1;
    if (!readAll(fd.get(), &text, kMaxStatusFileSize) ||
        !readStatusText(text, shown, &current, nullptr, &sequence, &slot)) {
      // Neither slot reads (a file damaged from outside): start again from the first.
      slot = 1;
      sequence = 0;
    }
    const int next = slot == 0 ? 1 : 0;
    if (!pwriteAll(fd.get(), slotText(name, stored, sequence + 1), static_cast<off_t>(next * kStatusSlotSize))) {
      return errnoStatus(errno, "cannot write " + shown);
    }
    return Status::ok();
  }
  // No status file yet, or one of the older kind: it is made at its full size once, which needs room.
  return makeStatusFile(folder, file, slotText(name, stored, 1));
}

Status readServiceStatusFile(const std::string& name, StoredServiceStatus* stored) {
  ServicesFolder folder;
  if (Status opened = folder.open(false); !opened) return opened;
  return readStatusFileIn(folder, serviceStatusName(name), stored, nullptr);
}

bool serviceStatusFileExists(const std::string& name) {
  ServicesFolder folder;
  struct stat st {};
  return folder.open(false).isOk() &&
         ::fstatat(folder.fd(), serviceStatusName(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

Status listServiceStatusFiles(std::vector<std::string>* names) {
  names->clear();
  ServicesFolder folder;
  if (Status opened = folder.open(false); !opened) return opened.code() == kFileNotFound ? Status::ok() : opened;
  UniqueFd listed(::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (listing == nullptr) return errnoStatus(errno, "cannot list " + servicesDirectory().string());
  listed.release();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string file = entry->d_name;
    if (file.size() <= kStatusSuffix.size() || file[0] == '.' || !file.ends_with(kStatusSuffix)) continue;
    std::string name = file.substr(0, file.size() - kStatusSuffix.size());
    // A long name's files carry a stem in its place; its status file names it.
    if (name.find('\\') != std::string::npos) {
      StoredServiceStatus stored;
      std::string recorded;
      if (!readStatusFileIn(folder, file, &stored, &recorded) || serviceFileStem(recorded) != name) continue;
      name = std::move(recorded);
    }
    names->push_back(std::move(name));
  }
  ::closedir(listing);
  std::sort(names->begin(), names->end());
  return Status::ok();
}

void removeServiceStatusFile(const std::string& name) {
  ServicesFolder folder;
  if (folder.open(false)) ::unlinkat(folder.fd(), serviceStatusName(name).c_str(), 0);
}

bool statusWriterRuns(const StoredServiceStatus& stored) {
  if (stored.writerPid == 0 || stored.writerPid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
    return false;
  }
  const auto pid = static_cast<pid_t>(stored.writerPid);
  if (const auto start = processStart(pid)) {
    return !start->ended && (stored.writerStartTime == 0 || start->ticks == stored.writerStartTime);
  }
  // /proc hides other users' processes where it is mounted with hidepid; a signal still tells whether one is there.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

Status ServiceFileLock::acquire(const std::string& fileName, bool wait) {
  release();
  ServicesFolder folder;
  if (Status opened = folder.open(true); !opened) return opened;
  const std::string shown = (servicesDirectory() / fileName).string();
  UniqueFd fd;
  for (bool replaced = false;; replaced = true) {
    if (Status opened = openLockFileIn(folder, fileName, &fd); !opened) return opened;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errnoStatus(errno, "cannot read " + shown);
    if (!S_ISREG(st.st_mode)) return Status(kAccessDenied, shown + " is not a plain file; it is not used");
    if (isPrivateLockFile(st)) break;
    // Made by an earlier version, open to everyone: whoever opened it may hold its lock for ever.
    if (replaced) return Status(kAccessDenied, shown + " stays open to others; it is not used");
    if (Status renewed = replaceOpenLockFile(folder, fileName); !renewed) return renewed;
  }
  if (Status locked = takeRecordLock(fd.get(), wait, shown); !locked) return locked;
  fd_ = std::move(fd);
  return Status::ok();
}

void ServiceFileLock::release() {
  fd_.reset();
}

namespace {

bool isLocked(int fd) {
  struct flock probe {};
  // Asking about a read lock finds the holder's write lock; nothing is taken.
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace

LockState probeServiceLock(const std::string& fileName) {
  ServicesFolder folder;
  if (!folder.open(false)) return LockState::free;
  UniqueFd fd(::openat(folder.fd(), fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return errno == ENOENT ? LockState::free : LockState::unknown;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !isPrivateLockFile(st)) return LockState::unknown;
  return isLocked(fd.get()) ? LockState::held : LockState::free;
}

bool isServiceFileLocked(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return fd.valid() && isLocked(fd.get());
}

std::string makeServiceStartToken() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    // The token only tells one start's process from another's, so the pid and the time suffice as a fallback.
    const auto fallback = std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
    return fallback;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

}  // namespace platform
