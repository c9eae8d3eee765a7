#include "tallox/buffer_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "buffer/cyclical_buffer.h"

namespace Tallox {

namespace {

// Large enough to read a month at full speed, small enough that the collector never waits long for its lock and
// that the parser does not spend its short run mapping fresh pages for it.
constexpr std::int64_t kChunkBytes = 1 << 18;

}  // namespace

BufferReader::BufferReader(int fd, std::int64_t recordSize) : fd_(fd), recordSize_(recordSize) {}

void BufferReader::seek(std::int64_t position) {
  position_ = position;
  chunkBytes_ = 0;
}

const std::uint8_t* BufferReader::next() {
  if (failed_ || (end_ >= 0 && position_ >= end_)) return nullptr;
  const std::int64_t offset = position_ - chunkStart_;
  if (chunkBytes_ == 0 || offset < 0 || offset + recordSize_ > static_cast<std::int64_t>(chunkBytes_)) {
    if (!fill()) return nullptr;
  }
  const std::uint8_t* record = chunk_.data() + (position_ - chunkStart_);
  position_ += recordSize_;
  return record;
}

bool BufferReader::fill() {
  std::int64_t records = std::max<std::int64_t>(1, kChunkBytes / recordSize_);
  if (end_ >= 0) records = std::min(records, (end_ - position_ + recordSize_ - 1) / recordSize_);
  const auto wanted = static_cast<std::size_t>(records * recordSize_);
  if (chunk_.size() < wanted) chunk_.resize(wanted);
  chunkStart_ = position_;
  chunkBytes_ = 0;
  std::size_t done = 0;
  {
    const BufferFileLock lock(fd_, false,
                              lockHeldElsewhere_ ? std::chrono::milliseconds(0) : kBufferReaderLockPatience);
    if (!lock.locked()) lockHeldElsewhere_ = true;
    while (done < wanted) {
      const ssize_t n = ::pread(fd_, chunk_.data() + done, wanted - done, static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed_ = true;
        return false;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  chunkBytes_ = done - done % static_cast<std::size_t>(recordSize_);
  return chunkBytes_ > 0;
}

}  // namespace Tallox
