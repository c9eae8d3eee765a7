// Reads the records of an open cyclical buffer file forwards for the statistics table. Records come in chunks
// of whole records, each chunk read under a shared lock on the file, so the collector's exclusive lock for a
// record write waits at most for one chunk, and no record is ever seen half old and half new. A lock that
// another process keeps past kBufferReaderLockPatience is read past: from then on the run reads without
// waiting for it, so a lock held for ever delays the parser once, by that patience, and never hangs it. A
// record cut short at the end of the file (the collector growing it) is not handed out.
// One BufferReader is used by one thread; the file descriptor stays the caller's.
#pragma once

#include <cstdint>
#include <vector>

namespace Tallox {

class BufferReader {
 public:
  // Reads records of `recordSize` bytes (> 0) from `fd`, starting at position 0.
  BufferReader(int fd, std::int64_t recordSize);

  // The next record starts at `position`; nothing is read before it.
  void seek(std::int64_t position);
  // The position of the next record.
  std::int64_t position() const { return position_; }
  // Records that begin at or after `end` are not read (the end of the wanted days); −1: the end of the file.
  void setEnd(std::int64_t end) { end_ = end; }

  // The next whole record (recordSize bytes, valid until the next call), or nullptr at the end of the file, at
  // the end set by setEnd, or when reading failed (failed() then says so).
  const std::uint8_t* next();
  bool failed() const { return failed_; }

 private:
  bool fill();

  int fd_;
  std::int64_t recordSize_;
  std::int64_t position_ = 0;  // of the next record handed out
  std::int64_t end_ = -1;
  std::vector<std::uint8_t> chunk_;
  std::int64_t chunkStart_ = 0;  // file position of chunk_[0]
  std::size_t chunkBytes_ = 0;   // whole records held in chunk_
  bool failed_ = false;
  bool lockHeldElsewhere_ = false;  // the shared lock was once refused for the whole patience
};

}  // namespace Tallox
