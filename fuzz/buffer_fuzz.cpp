// The buffer file as the parser reads it: a layout (header length and doubles per record, as the registry holds
// them) checked against a file of any bytes, its header parsed, and every record read through the parser's reader.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "buffer/cyclical_buffer.h"
#include "fuzz_support.h"
#include "platform/unique_fd.h"
#include "tallox/buffer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const int collsCount = 1 + data[0] % 40;
  const std::uint32_t stored = data[1] | data[2] << 8 | data[3] << 16 | static_cast<std::uint32_t>(data[4]) << 24;
  // Mostly lengths inside the file, now and then any value the registry could hold.
  const int headGrpOffset = (data[5] & 1) != 0 ? static_cast<int>(stored) : static_cast<int>(stored % (size + 8));
  const std::string_view content(reinterpret_cast<const char*>(data) + 6, size - 6);

  BufferHeader parsed;
  if (parseBufferHeader(content, &parsed)) FUZZ_CHECK(parsed.objects.size() == parsed.counters.size());

  const auto file = fuzzing::writeInput("cbuffer", content);
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  FUZZ_CHECK(fd.valid());
  for (const bool wholeRecords : {false, true}) {
    BufferHeader header;
    std::uint64_t length = 0;
    if (checkBufferFile(fd.get(), headGrpOffset, collsCount, wholeRecords, &header, &length) != BufferCheck::kOk) {
      continue;
    }
    FUZZ_CHECK(header.text.size() == static_cast<std::size_t>(headGrpOffset));
    FUZZ_CHECK(header.objects.size() + kBufferFixedFields == static_cast<std::size_t>(collsCount));
    const std::int64_t recordSize = bufferRecordSize(collsCount);
    Tallox::BufferReader reader(fd.get(), recordSize);
    reader.seek(headGrpOffset);
    std::uint64_t records = 0;
    while (const std::uint8_t* bytes = reader.next()) {
      BufferRecord record;
      FUZZ_CHECK(decodeBufferRecord(bytes, static_cast<std::size_t>(recordSize), &record));
      bufferCodeMonth(record.dateCode);
      bufferCodeDay(record.dateCode);
      bufferTruncate(record.minuteOfDay);
      ++records;
    }
    FUZZ_CHECK(!reader.failed());
    FUZZ_CHECK(records ==
               (length - static_cast<std::uint64_t>(headGrpOffset)) / static_cast<std::uint64_t>(recordSize));
  }
  return 0;
}
