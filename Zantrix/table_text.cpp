#include "Zantrix/table_text.h"

#include <cstring>

namespace Zantrix {

namespace {

constexpr std::size_t kChunkSize = 1 << 16;

}  // namespace

TableTextReader::TableTextReader(const std::string& path, std::size_t maxLineLength)
    : file_(std::fopen(path.c_str(), "rb")), maxLineLength_(maxLineLength), chunk_(kChunkSize) {}

bool TableTextReader::refill() {
  if (file_ == nullptr) return false;
  chunkPosition_ = 0;
  chunkSize_ = std::fread(chunk_.data(), 1, chunk_.size(), file_.get());
  return chunkSize_ > 0;
}

TableTextReader::Line TableTextReader::next(std::string* line) {
  line->clear();
  bool tooLong = false;
  for (;;) {
    if (chunkPosition_ == chunkSize_ && !refill()) return Line::kEnd;
    const char* start = chunk_.data() + chunkPosition_;
    const std::size_t available = chunkSize_ - chunkPosition_;
    const void* found = std::memchr(start, '\n', available);
    const std::size_t take = found != nullptr ? static_cast<const char*>(found) - start : available;
    // Past the limit the rest of the line is skipped, not kept, so an endless line costs no memory.
    if (!tooLong && line->size() + take > maxLineLength_ + 1) {
      tooLong = true;
      line->clear();
    }
    if (!tooLong) line->append(start, take);
    chunkPosition_ += take;
    if (found != nullptr) {
      ++chunkPosition_;
      if (!tooLong && !line->empty() && line->back() == '\r') line->pop_back();
      if (tooLong || line->size() > maxLineLength_) {
        line->clear();
        return Line::kTooLong;
      }
      return Line::kRead;
    }
  }
}

void splitFields(std::string_view line, std::vector<std::string_view>* fields) {
  fields->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ';') ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ';') ++i;
    fields->push_back(line.substr(start, i - start));
  }
}

}  // namespace Zantrix
