/*
 * Reads and writes the line-based text of profile files through memory. The reader takes in a
 * whole file and hands out lines from a moving position. Each number reader uses up one line even
 * when the line does not parse, so callers must ask in the order the lines were written. The
 * writer gathers lines and remembers a rejected one, which lets callers check once, at the end.
 */
#include "Pellora/profile_stream.h"

#include <charconv>
#include <vector>

#include "shared/atomic_file.h"
#include "shared/number_text.h"

namespace {

constexpr std::size_t kMaxProfileFileSize = 16u << 20;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The first `count` blank-separated tokens of `line`; true when there are that many. A number line is read when it
// starts with its numbers: whatever follows them (a note) is not part of the record.
bool splitNumbers(std::string_view line, std::string_view* tokens, std::size_t count) {
  std::size_t found = 0;
  std::size_t i = 0;
  while (i < line.size() && found < count) {
    while (i < line.size() && isBlank(line[i])) ++i;
    // Blanks at the end of the line stop the search here and do not count as an empty token.
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    tokens[found++] = line.substr(start, i - start);
  }
  return found == count;
}

}  // namespace

ProfileReader::ProfileReader(std::string content) : content_(std::move(content)) {}

int ProfileReader::open(const std::filesystem::path& file) {
  // A relative path comes from a missing root folder and would read whatever the working folder holds.
  if (!file.is_absolute()) return -1;
  std::string content;
  if (!readWholeFile(file, kMaxProfileFileSize, &content)) return -1;
  // The old content and position are replaced only after a successful read.
  content_ = std::move(content);
  position_ = 0;
  return 0;
}

bool ProfileReader::readLine(std::string* line) {
  if (atEnd()) return false;
  const std::size_t from = position_;
  const std::size_t end = content_.find('\n', from);
  std::size_t stop = end == std::string::npos ? content_.size() : end;
  position_ = end == std::string::npos ? content_.size() : end + 1;
  // For "ab\r\ncd" the line feed is at 3, so the next line starts at 4 and stop drops from 3 to 2,
  // giving "ab". Comparing with from keeps an empty first line from indexing before the content.
  if (stop > from && content_[stop - 1] == '\r') --stop;
  line->assign(content_, from, stop - from);
  return true;
}

bool ProfileReader::readInt32s(std::int32_t* values, std::size_t count) {
  std::string line;
  if (!readLine(&line)) return false;
  // The tokens are views into line, so line must not change until they are parsed.
  std::vector<std::string_view> tokens(count);
  if (!splitNumbers(line, tokens.data(), count)) return false;
  std::vector<std::int32_t> parsed(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!parseInt32(tokens[i], &parsed[i])) return false;
  }
  // Values are copied only when every token has parsed: "5 x 7" leaves the caller's numbers as
  // they were.
  for (std::size_t i = 0; i < count; ++i) values[i] = parsed[i];
  return true;
}

bool ProfileReader::readInt64(std::int64_t* value) {
  std::string line;
  if (!readLine(&line)) return false;
  std::string_view token;
  return splitNumbers(line, &token, 1) && parseInt64(token, value);
}

bool ProfileReader::readUint32(std::uint32_t* value) {
  std::string line;
  if (!readLine(&line)) return false;
  std::string_view token;
  return splitNumbers(line, &token, 1) && parseUint32(token, value);
}

void ProfileWriter::line(std::string_view text) {
  content_.append(text);
  content_.push_back('\n');
}

void ProfileWriter::textLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the searched set; without it the set would end after
  // "\n".
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    // The rejected text is not appended, and the cleared flag makes a later commit fail without
    // touching the file.
    ok_ = false;
    return;
  }
  line(text);
}

void ProfileWriter::numbers(std::initializer_list<std::int64_t> values) {
  std::string text;
  for (const std::int64_t v : values) {
    // The longest 64-bit value, with its sign, takes 20 characters, so to_chars cannot run out of
    // room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, v);
    if (!text.empty()) text.push_back(' ');
    text.append(digits, result.ptr);
  }
  line(text);
}

int ProfileWriter::commit(const std::filesystem::path& file) const {
  if (!ok_ || !file.is_absolute()) return -1;
  return replaceFileContent(file, content_) ? 0 : -1;
}
