#include "shared/alert_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/unique_fd.h"
#include "shared/byte_codec.h"

namespace {

constexpr std::size_t kLengthSize = 4;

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
  // The analysis service runs as root: a link planted in its place must not redirect the appends.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errnoStatus(errno, "cannot open " + file.string());
  fd_ = fd;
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
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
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
    std::uint8_t lengthBytes[kLengthSize];
    if (frameEnd < 2 * kLengthSize || !in.readAt(frameEnd - kLengthSize, lengthBytes, kLengthSize)) {
      reason = AlertWalkEnd::badFrame;
      break;
    }
    const std::uint64_t length = loadU32LE(lengthBytes);
    if (length + 2 * kLengthSize > frameEnd) {
      reason = AlertWalkEnd::badFrame;
      break;
    }
    const std::uint64_t frameStart = frameEnd - length - 2 * kLengthSize;
    std::uint8_t leading[kLengthSize];
    if (!in.readAt(frameStart, leading, kLengthSize) || loadU32LE(leading) != length) {
      reason = AlertWalkEnd::badFrame;
      break;
    }
    if (record.size() < length) record.resize(length);
    AlertMessage message;
    if (!in.readAt(frameStart + kLengthSize, record.data(), length) ||
        message.deserialize(record.data(), length) != 0) {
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
