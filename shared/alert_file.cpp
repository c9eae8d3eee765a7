#include "shared/alert_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "shared/byte_codec.h"

namespace {

constexpr std::size_t kLengthSize = 4;
// Far above any record the analysis service writes (three texts of at most 64 KiB and the counters of one log).
constexpr std::uint64_t kMaxPlausibleRecord = 64u << 20;

platform::Status errnoStatus(int error, const std::string& what) {
  int code = platform::kInvalidHandle;
  if (error == ENOENT || error == ENOTDIR) code = platform::kFileNotFound;
  if (error == EACCES || error == EPERM || error == ELOOP) code = platform::kAccessDenied;
  return platform::Status(code, what + ": " + std::strerror(error));
}

// Owns the descriptor of one walk.
class ReadFile {
 public:
  explicit ReadFile(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }

  // Reads exactly `size` bytes at `offset`; false on a short read or an error.
  bool readAt(std::uint64_t offset, void* data, std::size_t size) const {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = ::pread(fd_.get(), p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  platform::UniqueFd fd_;
};

// Reads the frame that ends at `frameEnd` into *message and *frameStart: false unless both its lengths agree and
// its record reads. *record is the walk's buffer, grown to the largest record.
bool readFrameEndingAt(const ReadFile& in, std::uint64_t frameEnd, std::vector<std::uint8_t>* record,
                       std::uint64_t* frameStart, AlertMessage* message) {
  std::uint8_t lengthBytes[kLengthSize];
  if (frameEnd < 2 * kLengthSize || !in.readAt(frameEnd - kLengthSize, lengthBytes, kLengthSize)) return false;
  const std::uint64_t length = loadU32LE(lengthBytes);
  if (length + 2 * kLengthSize > frameEnd) return false;
  *frameStart = frameEnd - length - 2 * kLengthSize;
  std::uint8_t leading[kLengthSize];
  if (!in.readAt(*frameStart, leading, kLengthSize) || loadU32LE(leading) != length) return false;
  if (record->size() < length) record->resize(length);
  return in.readAt(*frameStart + kLengthSize, record->data(), length) &&
         message->deserialize(record->data(), length) == 0;
}

// A kill in the middle of a large append leaves the start of a frame at the end of the file, and the backward walk
// would stop there for ever. When the last frame does not check, the frames are followed from the start of the
// file by their lengths; when they run whole up to a frame the file ends inside of, that frame is a torn append
// and is cut off. Anything else (a damaged frame further in) is left as it is: cutting there would lose alerts.
void cutTornLastFrame(int fd, std::uint64_t size) {
  const ReadFile in(::dup(fd));
  if (in.fd() < 0 || size == 0) return;
  std::vector<std::uint8_t> record;
  std::uint64_t start = 0;
  AlertMessage last;
  if (readFrameEndingAt(in, size, &record, &start, &last)) return;
  std::uint64_t position = 0;
  while (position < size) {
    std::uint8_t lengthBytes[kLengthSize];
    if (size - position < kLengthSize || !in.readAt(position, lengthBytes, kLengthSize)) break;
    const std::uint64_t length = loadU32LE(lengthBytes);
    const std::uint64_t end = position + length + 2 * kLengthSize;
    if (end > size) {
      // A length no record of ours comes near is damage, not the start of an append.
      if (length > kMaxPlausibleRecord) return;
      break;
    }
    std::uint8_t trailing[kLengthSize];
    if (!in.readAt(end - kLengthSize, trailing, kLengthSize) || loadU32LE(trailing) != length) return;
    position = end;
  }
  if (position < size) {
    const int cut = ::ftruncate(fd, static_cast<off_t>(position));
    (void)cut;  // when even that fails, the appends go on and readers stop at the torn frame as before
  }
}

}  // namespace

int encodeAlertFrame(const AlertMessage& message, std::vector<std::uint8_t>* frame) {
  const std::size_t size = message.serializedSize();
  if (size > UINT32_MAX) return -4;
  std::vector<std::uint8_t> bytes(size + 2 * kLengthSize);
  std::size_t length = 0;
  if (int rc = message.serialize(bytes.data() + kLengthSize, size, &length); rc != 0) return rc;
  storeU32LE(bytes.data(), static_cast<std::uint32_t>(length));
  storeU32LE(bytes.data() + kLengthSize + length, static_cast<std::uint32_t>(length));
  bytes.resize(length + 2 * kLengthSize);
  *frame = std::move(bytes);
  return 0;
}

AlertFileWriter::~AlertFileWriter() {
  close();
}

platform::Status AlertFileWriter::open(const std::filesystem::path& file) {
  close();
  // The analysis service runs as root: a link planted in its place must not redirect the appends, and a FIFO or a
  // device must neither block the open nor take the frames.
  platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!fd.valid()) return errnoStatus(errno, "cannot open " + file.string());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errnoStatus(errno, "cannot open " + file.string());
  if (!S_ISREG(info.st_mode)) {
    return platform::Status(platform::kAccessDenied, "cannot open " + file.string() + ": not a regular file");
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  cutTornLastFrame(fd.get(), static_cast<std::uint64_t>(info.st_size));
  fd_ = fd.release();
  return platform::Status::ok();
}

int AlertFileWriter::append(const AlertMessage& message) {
  std::vector<std::uint8_t> frame;
  if (encodeAlertFrame(message, &frame) != 0) return -1;
  return appendFrame(frame);
}

int AlertFileWriter::appendFrame(const std::vector<std::uint8_t>& frame) {
  if (fd_ < 0) return -2;
  struct stat before {};
  if (::fstat(fd_, &before) != 0) return -2;
  std::size_t written = 0;
  while (written < frame.size()) {
    const ssize_t n = ::write(fd_, frame.data() + written, frame.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A half frame would hide every older alert from the backward walk; this is the only writer, so cutting
      // the file back to where it was is safe.
      if (written > 0) {
        const int cut = ::ftruncate(fd_, before.st_size);
        (void)cut;  // when even that fails, readers stop at the broken frame
      }
      return -2;
    }
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

void AlertFileWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int appendAlert(const std::filesystem::path& file, const AlertMessage& message) {
  std::vector<std::uint8_t> frame;
  if (encodeAlertFrame(message, &frame) != 0) return -1;
  AlertFileWriter writer;
  if (!writer.open(file).isOk()) return -2;
  return writer.appendFrame(frame);
}

int readAlertsBackward(const std::filesystem::path& file, std::size_t limit,
                       const std::function<bool(AlertMessage& message)>& visit, AlertWalkEnd* end) {
  AlertWalkEnd reason = AlertWalkEnd::startOfFile;
  const auto finish = [&](int count) {
    if (end != nullptr) *end = reason;
    return count;
  };
  // Without blocking: a FIFO planted in the file's place must not hang the reader in open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? finish(0) : finish(-1);
  ReadFile in(fd);
  struct stat info {};
  if (::fstat(in.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return finish(-1);

  // Lengths in 64 bits: a stored 0xFFFFFFFF plus the frame's 8 bytes must not wrap.
  std::uint64_t frameEnd = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::uint8_t> record;  // grows to the largest record of the walk
  int count = 0;
  while (frameEnd > 0) {
    if (limit != 0 && static_cast<std::size_t>(count) >= limit) {
      reason = AlertWalkEnd::limit;
      break;
    }
    std::uint64_t frameStart = 0;
    AlertMessage message;
    if (!readFrameEndingAt(in, frameEnd, &record, &frameStart, &message)) {
      reason = AlertWalkEnd::badFrame;
      break;
    }
    ++count;
    frameEnd = frameStart;
    if (!visit(message)) {
      reason = AlertWalkEnd::stopped;
      break;
    }
  }
  return finish(count);
}
