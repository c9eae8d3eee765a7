// Reading the text of a statistics table: whole lines, with a length limit, and their ";"-separated fields, where
// runs of separators count as one and empty fields do not exist. Learning (which counts value texts) and the table
// loader (which classifies every cell) read a table through it, so both see the same rows and the same fields.
// A TableTextReader is used by one thread at a time; splitFields is pure.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zantrix {

class TableTextReader {
 public:
  enum class Line {
    kRead,     // a whole line, without its line end
    kEnd,      // no more lines; a last line without a line break is not read
    kTooLong,  // a line longer than the limit (nothing of it is handed out)
  };

  // Opens `path` for reading. opened() tells whether it could be.
  TableTextReader(const std::string& path, std::size_t maxLineLength);
  bool opened() const { return file_ != nullptr; }

  // Reads the next line into *line (its CR LF or LF removed).
  Line next(std::string* line);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  bool refill();

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::size_t maxLineLength_;
  std::vector<char> chunk_;
  std::size_t chunkPosition_ = 0;
  std::size_t chunkSize_ = 0;
};

// Splits `line` at ";" into *fields, which point into `line`; separators in a row make no empty field.
void splitFields(std::string_view line, std::vector<std::string_view>* fields);

}  // namespace Zantrix
