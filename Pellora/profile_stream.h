// The line-oriented text of the notification profile files (`<name>.cfg` and `_default_.cfg`): a reader that hands
// out whole lines without their line end, LF or CRLF, and the number lines of the format; and a writer that
// collects the lines of one file and then replaces the file on disk in one step (shared/atomic_file.h), so that a
// crash or a full disk leaves the old file or the new one, never half of either.
// The profile, filter-tree and delivery-system code read and write through these and nothing else. One reader or
// writer is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

class ProfileReader {
 public:
  // A reader over text already in memory (tests, and what open() read).
  explicit ProfileReader(std::string content = {});

  // Reads the whole of `file`. Returns 0, or -1 when it is no absolute path, cannot be opened or read, is not a
  // regular file or is larger than any profile file can sensibly be (16 MiB).
  int open(const std::filesystem::path& file);

  // The next line without its line end (LF, or CR LF). A last line without a line end is a line all the same.
  // Returns false at the end of the text.
  bool readLine(std::string* line);

  // The next line as `count` blank-separated signed 32-bit decimals (blanks around them ignored), read when the line
  // starts with them: text after the last one is no part of the record. Returns false at the end of the text or
  // when the line does not start with that many numbers; the line is consumed either way.
  bool readInt32s(std::int32_t* values, std::size_t count);
  bool readInt32(std::int32_t* value) { return readInt32s(value, 1); }
  // The next line as one signed 64-bit or unsigned 32-bit decimal, under the same rules.
  bool readInt64(std::int64_t* value);
  bool readUint32(std::uint32_t* value);

  bool atEnd() const { return position_ >= content_.size(); }

 private:
  std::string content_;
  std::size_t position_ = 0;
};

class ProfileWriter {
 public:
  // Appends one line and its line end.
  void line(std::string_view text);
  // Appends one line of text that must stay one line: text holding a CR, an LF or a NUL would end up as a line of
  // its own and shift every line after it, so it is refused and the writer fails.
  void textLine(std::string_view text);
  // Numbers in the C locale, separated by one blank, as one line.
  void numbers(std::initializer_list<std::int64_t> values);

  // False once a line was refused.
  bool ok() const { return ok_; }
  const std::string& content() const { return content_; }

  // Replaces `file` with the lines written. Returns 0; -1 when a line was refused, `file` is no absolute path or
  // any step (temporary file in the same folder, write, fsync, rename) fails, leaving `file` as it was.
  int commit(const std::filesystem::path& file) const;

 private:
  std::string content_;
  bool ok_ = true;
};
