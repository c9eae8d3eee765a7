/*
 * Pins the stored form of an alert record byte by byte and the results of serialize and
 * deserialize at its limits. A small record with fixed fields gives the golden bytes, and other
 * tests overwrite single offsets of it to make corrupt input. The results keep the causes apart:
 * -2 for a missing or short buffer, -3 for bytes that do not add up to exactly one record, -4 for
 * a text that is too long. The last two tests cover what the constructor fills in and the printed
 * line.
 */
#include "shared/alert_message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shared/byte_codec.h"

namespace {

// The buffer has exactly the announced size, so a serializedSize that is too small fails here with
// an error and one that is too large shows in the length.
std::vector<std::uint8_t> serialized(const AlertMessage& message) {
  std::vector<std::uint8_t> bytes(message.serializedSize());
  std::size_t length = 0;
  EXPECT_EQ(message.serialize(bytes.data(), bytes.size(), &length), 0);
  EXPECT_EQ(length, bytes.size());
  return bytes;
}

// No field is left to the clock or to chance, and the id has eight different bytes, so a wrong
// byte order cannot go unnoticed. The analyzer title stays empty to show a text of length 0.
AlertMessage smallRecord() {
  AlertMessage m;
  m.id = 0x1122334455667788ull;
  m.time = 0x01020304;
  m.machine = "ab";
  // Kept in network byte order, so 127 is the first byte in memory and in the record, unlike the
  // other numbers, which are stored low byte first.
  m.ip = htonl(INADDR_LOOPBACK);
  m.level = 7;
  m.logTitle = "L";
  m.description = "d";
  m.counterSets.push_back({{5}, {}});
  m.counterValues[9] = 1.0;
  return m;
}

TEST(AlertMessageFormat, GoldenBytesOfASmallRecord) {
  const std::vector<std::uint8_t> expected = {
      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,                          // id, low half then high half
      0x04, 0x03, 0x02, 0x01,                                                  // time
      0x02, 0x00, 0x00, 0x00, 'a',  'b',                                       // machine
      0x7F, 0x00, 0x00, 0x01,                                                  // 127.0.0.1, first octet first
      0x07,                                                                    // level
      0x01, 0x00, 0x00, 0x00, 'L',                                             // log title
      0x00, 0x00, 0x00, 0x00,                                                  // analyzer title
      0x01, 0x00, 0x00, 0x00, 'd',                                             // description
      0x01, 0x00, 0x00, 0x00,                                                  // one set
      0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // one condition id
      0x00, 0x00, 0x00, 0x00,                                                  // no anomalous ids
      0x01, 0x00, 0x00, 0x00,                                                  // one value
      0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
  };
  EXPECT_EQ(serialized(smallRecord()), expected);
  AlertMessage back;
  ASSERT_EQ(back.deserialize(expected.data(), expected.size()), 0);
  EXPECT_EQ(back, smallRecord());
  EXPECT_EQ(back.ipText(), "127.0.0.1");
}

std::vector<AlertMessage> roundTripRecords() {
  std::vector<AlertMessage> records;
  records.emplace_back();  // empty: exactly the fixed part
  records.push_back(smallRecord());

  AlertMessage rules(100, "Processor(_Total)", "rule analyzer", "% Processor Time too high");
  rules.counterSets.push_back({{1, 2, 3}, {4, 5}});
  // Either list of a set may be empty, and so may both; each still stores its count.
  rules.counterSets.push_back({{}, {0xFFFFFFFFFFFFFFFFull}});
  rules.counterSets.push_back({{}, {}});
  // Inserted out of order: the map and the format keep ascending ids.
  rules.counterValues[300] = -1.5;
  rules.counterValues[7] = 1e300;
  rules.counterValues[0] = 0.0;
  records.push_back(rules);

  AlertMessage longest;
  longest.time = -1;
  longest.id = 0xFFFFFFFFFFFFFFFFull;
  longest.machine = std::string(AlertMessage::kMaxTextLength, 'm');
  longest.logTitle = std::string(AlertMessage::kMaxTextLength, 'l');
  // Lengths count bytes: these two accented letters and the t take five.
  longest.analyzerTitle = "\xc3\xa9t\xc3\xa9";
  longest.description = std::string(AlertMessage::kMaxTextLength, 'd');
  longest.ip = 0xFFFFFFFFu;
  longest.level = 255;
  records.push_back(longest);
  return records;
}

TEST(AlertMessageFormat, RoundTripsAndCapacity) {
  for (const auto& record : roundTripRecords()) {
    const auto bytes = serialized(record);
    EXPECT_EQ(bytes.size(), record.serializedSize());
    AlertMessage back;
    ASSERT_EQ(back.deserialize(bytes.data(), bytes.size()), 0) << record.logTitle;
    EXPECT_EQ(back, record) << record.logTitle;

    std::vector<std::uint8_t> buffer(bytes.size());
    // An arbitrary value, to show that a refused call leaves the length alone.
    std::size_t length = 12345;
    EXPECT_EQ(record.serialize(buffer.data(), buffer.size() - 1, &length), -2);
    EXPECT_EQ(length, 12345u);
    EXPECT_EQ(record.serialize(buffer.data(), buffer.size(), &length), 0);
    EXPECT_EQ(length, bytes.size());
  }
  // The fixed part: 8 for the id, 4 for the time, 4 for the address, 1 for the level, 16 for the
  // lengths of four texts and 8 for the counts of sets and values.
  EXPECT_EQ(AlertMessage().serializedSize(), 41u);
  std::size_t length = 0;
  // A null buffer is refused whatever capacity is claimed for it.
  EXPECT_EQ(AlertMessage().serialize(nullptr, 100, &length), -2);
}

TEST(AlertMessageFormat, CounterValuesComeOutInAscendingIdOrder) {
  AlertMessage m;
  for (std::uint64_t id : {50u, 3u, 1000u, 7u}) m.counterValues[id] = static_cast<double>(id);
  const auto bytes = serialized(m);
  // Without texts and sets the values begin right after the 41 fixed bytes. Each takes 16, an id
  // and a double of 8 bytes each, so four of them make 105 bytes in all.
  ASSERT_EQ(bytes.size(), 41u + 4 * 16);
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t id = loadU64LE(bytes.data() + 41 + 16 * i);
    EXPECT_GT(id, previous);
    EXPECT_EQ(loadF64LE(bytes.data() + 41 + 16 * i + 8), static_cast<double>(id));
    previous = id;
  }
}

TEST(AlertMessageFormat, TextLengthLimits) {
  AlertMessage tooLong;
  tooLong.description = std::string(AlertMessage::kMaxTextLength + 1, 'x');
  std::vector<std::uint8_t> buffer(tooLong.serializedSize());
  std::size_t length = 0;
  // The buffer is large enough, so the refusal can only come from the length of the text.
  EXPECT_EQ(tooLong.serialize(buffer.data(), buffer.size(), &length), -4);

  // A stored length of 65536 is refused as a length, even when the bytes are there.
  AlertMessage m;
  m.machine = std::string(AlertMessage::kMaxTextLength + 1, 'x');
  std::vector<std::uint8_t> bytes(m.serializedSize());
  // Offset 12 is the machine's length. The other bytes stay zero; the text is there in full, so a
  // check for missing bytes alone would not refuse it.
  storeU32LE(bytes.data() + 12, static_cast<std::uint32_t>(m.machine.size()));
  AlertMessage back;
  EXPECT_EQ(back.deserialize(bytes.data(), bytes.size()), -4);
}

TEST(AlertMessageFormat, EveryPrefixAndOneByteMoreAreRefused) {
  for (const auto& record : roundTripRecords()) {
    // The loop copies every prefix, so its cost grows with the square of the size.
    if (record.serializedSize() > 4096) continue;  // the long record only repeats the same fields
    auto bytes = serialized(record);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      // A copy of exactly `size` bytes, so AddressSanitizer sees any read past the given length.
      std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      AlertMessage back;
      EXPECT_EQ(back.deserialize(prefix.empty() ? nullptr : prefix.data(), size), -3) << size;
    }
    // Bytes left over after the last value are refused too: the given size has to match the record
    // exactly.
    bytes.push_back(0);
    AlertMessage back;
    EXPECT_EQ(back.deserialize(bytes.data(), bytes.size()), -3);
  }
  AlertMessage back;
  EXPECT_EQ(back.deserialize(nullptr, 0), -3);
}

TEST(AlertMessageFormat, CorruptCountsAreCheckedBeforeSizing) {
  // Offsets of the counts in the golden record: sets at 37, condition ids at 41, values at 57.
  struct CountCase {
    std::size_t offset;
    std::uint32_t count;
  };
  // Offset 53 counts the anomalous ids: 0x20000000 times 8 bytes is 0 in 32 bits, so a check in
  // that width would accept it. The last case is only one too many: two values need 32 bytes where
  // 16 are left.
  const CountCase cases[] = {{37, 0xFFFFFFFFu}, {41, 0xFFFFFFFFu}, {53, 0x20000000u}, {57, 0xFFFFFFFFu}, {57, 2}};
  for (const auto& c : cases) {
    auto bytes = serialized(smallRecord());
    storeU32LE(bytes.data() + c.offset, c.count);
    AlertMessage back;
    EXPECT_EQ(back.deserialize(bytes.data(), bytes.size()), -3) << c.offset;
  }
}

TEST(AlertMessageFormat, StoredTextStopsAtItsFirstNul) {
  auto bytes = serialized(smallRecord());
  bytes[17] = 0;  // the machine "ab" becomes "a\0"
  AlertMessage back;
  ASSERT_EQ(back.deserialize(bytes.data(), bytes.size()), 0);
  // The stored length is still 2, so the fields after the text are read from their usual places;
  // only the text gets shorter.
  EXPECT_EQ(back.machine, "a");
}

TEST(AlertMessageNew, IdTimeAndMachine) {
  const std::time_t before = std::time(nullptr);
  std::set<std::uint32_t> highs;
  for (int i = 0; i < 20; ++i) {
    AlertMessage m(42, "log", "analyzer", "text");
    EXPECT_GE(m.time, before);
    // The low half of the id is the time of creation, so both must come from the same reading of
    // the clock.
    EXPECT_EQ(static_cast<std::uint32_t>(m.id), static_cast<std::uint32_t>(m.time));
    // The largest high half, 32767 times 32767, is 1073676289 and fits into 32 bits.
    EXPECT_LE(m.id >> 32, 32767ull * 32767ull);
    highs.insert(static_cast<std::uint32_t>(m.id >> 32));
    EXPECT_EQ(m.machine, "localhost");
    EXPECT_EQ(m.ipText(), "127.0.0.1");
    EXPECT_EQ(m.level, 42);
    EXPECT_EQ(m.logTitle, "log");
    EXPECT_EQ(m.analyzerTitle, "analyzer");
    EXPECT_EQ(m.description, "text");
    EXPECT_TRUE(m.counterSets.empty());
    EXPECT_TRUE(m.counterValues.empty());
  }
  // Records of the same second are told apart by their high halves.
  EXPECT_GT(highs.size(), 10u);
}

TEST(AlertMessageText, OneLineForm) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  AlertMessage m = smallRecord();
  // Zero in UTC gives a date that is the same on every machine.
  m.time = 0;
  m.id = 42;
  m.analyzerTitle = "an";
  std::ostringstream out;
  out << m;
  // Each field is followed by a space, the last one included. The record's counter sets and values
  // do not appear in the line.
  EXPECT_EQ(out.str(), "42 Thu Jan  1 00:00:00 1970 ab 127.0.0.1 7 L an d \n");
}

}  // namespace
