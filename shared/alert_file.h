// The alert message file (`alertmessages` in the root folder): one frame per alert, oldest first, each frame the
// record's length L (4 bytes, little-endian), the record of L bytes, and L again. No header, index or trailer.
// The analysis service appends with AlertFileWriter; the control panel reads newest first with readAlertsBackward;
// nothing else knows the frame layout.
//
// Writers append a whole frame with one write on an O_APPEND descriptor, so a reader never sees the frames of two
// writes interleaved; readers stop at the first frame that does not check (a frame still being written included).
// Safe to use from several processes at once; one AlertFileWriter is used by one thread at a time, and
// readAlertsBackward may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/status.h"
#include "shared/alert_message.h"

// The file name of the alert message file in the root folder.
inline constexpr const char* kAlertFileName = "alertmessages";

// Builds the frame of `message` into *frame. Returns 0, or the record's serialize code (-4, a text too long) when
// the record cannot be serialised; *frame is then unchanged.
int encodeAlertFrame(const AlertMessage& message, std::vector<std::uint8_t>* frame);

class AlertFileWriter {
 public:
  AlertFileWriter() = default;
  ~AlertFileWriter();
  AlertFileWriter(const AlertFileWriter&) = delete;
  AlertFileWriter& operator=(const AlertFileWriter&) = delete;

  // Opens `file` for appending, creating it (mode 0644) when missing; a symbolic link, and without blocking a FIFO
  // or anything else that is not a regular file, is refused (kAccessDenied). A last frame torn by a kill during an
  // append is cut off first, so that the backward walk reaches the older alerts again (this is the one writer of
  // the file). Closes any file held before. Returns kSuccess, or the error of open (kFileNotFound for a missing
  // folder, kAccessDenied ...).
  platform::Status open(const std::filesystem::path& file);
  // Appends the frame of `message` with one write. Returns 0; -1 when the record cannot be serialised (nothing is
  // written); -2 when no file is open or the write fails (the file is cut back to its size before, so no partial
  // frame stays behind).
  int append(const AlertMessage& message);
  // Appends a frame that encodeAlertFrame made (for a caller that checks serialisation before it notifies). Returns
  // 0, or -2 as append does.
  int appendFrame(const std::vector<std::uint8_t>& frame);
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens `file`, appends one frame and closes it. Returns 0, -1 (not serialisable) or -2 (cannot open or write).
int appendAlert(const std::filesystem::path& file, const AlertMessage& message);

// Why a backward walk ended.
enum class AlertWalkEnd {
  startOfFile,  // every frame was read (an empty or missing file included)
  badFrame,     // a frame whose lengths, bytes or record did not check; the records before it were handed out
  limit,        // the caller's count limit was reached
  stopped,      // the visitor returned false
};

// Reads `file` from its end, newest first, handing each record to `visit` until the start of the file, a bad frame,
// `limit` records (0: no limit) or `visit` returning false. A missing file holds no alerts. Returns the number of
// records handed to `visit` (the one it stopped at included), or -1 when the file exists but cannot be opened or
// read or is not a regular file (a FIFO in its place is refused without blocking). *end, when given, tells why the walk
// ended. The file is never changed.
int readAlertsBackward(const std::filesystem::path& file, std::size_t limit,
                       const std::function<bool(AlertMessage& message)>& visit, AlertWalkEnd* end = nullptr);
