// The alert record and the alert file: a record read from any bytes, written again and read back the same; a
// file of any bytes walked backward; and the writer's repair of a torn last frame, after which a new alert must be the
// first one the walk hands out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "shared/alert_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AlertMessage record;
  if (record.deserialize(data, size) == 0) {
    // Not the same bytes as the input (a text is taken up to its first NUL, a counter id once), but written again
    // and read back, the record must give the same bytes (compared as bytes, since a value may be NaN).
    const auto bytesOf = [](const AlertMessage& m) {
      std::vector<std::uint8_t> bytes(m.serializedSize());
      std::size_t length = 0;
      FUZZ_CHECK(m.serialize(bytes.data(), bytes.size(), &length) == 0);
      FUZZ_CHECK(length == bytes.size());
      return bytes;
    };
    const std::vector<std::uint8_t> once = bytesOf(record);
    AlertMessage again;
    FUZZ_CHECK(again.deserialize(once.data(), once.size()) == 0);
    FUZZ_CHECK(bytesOf(again) == once);
  }

  const auto file = fuzzing::writeInput(kAlertFileName, std::string_view(reinterpret_cast<const char*>(data), size));
  int visited = 0;
  const int count = readAlertsBackward(file, 0, [&](AlertMessage&) {
    ++visited;
    return true;
  });
  FUZZ_CHECK(count == visited);

  AlertMessage newest(7, "log", "analyzer", "after the fuzz");
  newest.counterValues[1] = 2.5;
  FUZZ_CHECK(appendAlert(file, newest) == 0);
  AlertMessage first;
  const int after = readAlertsBackward(file, 1, [&](AlertMessage& m) {
    first = m;
    return true;
  });
  // A torn frame is cut and a damaged one is left, but a whole frame appended last is always read first.
  FUZZ_CHECK(after == 1);
  FUZZ_CHECK(first == newest);  // no NaN in this one
  return 0;
}
