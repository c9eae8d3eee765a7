// One alert: what an analyzer found wrong, when, on which log, with the rules it saw violated and the counter values
// of the moment. The analysis service builds them, the notification library filters and delivers them, and the
// alert message file keeps their binary form (serialize / deserialize), which the control panel reads back; that
// form is a stored file format, little-endian and field by field, so every process reads what any other wrote.
// Records are plain values: copies are deep. One record is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// One violated rule of an alert: the counter ids of its condition part and of its result part.
struct AlertCounterSet {
  std::vector<std::uint64_t> conditionIds;
  std::vector<std::uint64_t> anomalousIds;  // the counters that behave anomalously

  bool operator==(const AlertCounterSet& other) const = default;
};

class AlertMessage {
 public:
  // The longest text a record can hold, in bytes.
  static constexpr std::size_t kMaxTextLength = 65535;
  // The bytes of a record with empty texts, no sets and no values.
  static constexpr std::size_t kFixedSize = 41;

  // Empty texts, no sets or values, every number 0: the record a reader deserialises into.
  AlertMessage();
  // A new alert of now: its id holds the time in its low half and a product of two private random numbers in its
  // high half; the machine is "localhost" at 127.0.0.1; no sets or values yet.
  AlertMessage(std::uint8_t level, std::string logTitle, std::string analyzerTitle, std::string description);

  // Writes the binary form into buffer[0, capacity) and sets *length. Returns 0; -2 for a null buffer or one too
  // small (the buffer then holds part of a record and *length is unchanged); -4 for a text longer than 65535 bytes.
  int serialize(std::uint8_t* buffer, std::size_t capacity, std::size_t* length) const;
  // The number of bytes serialize writes (41 plus the variable parts).
  std::size_t serializedSize() const;
  // Reads one binary form of exactly `length` bytes. Returns 0; -3 for a null buffer, a field that runs past the
  // end, a stored count larger than the bytes left, or bytes left over; -4 for a stored text length of 65536 or
  // more. Nothing is sized from a stored count before it is checked. After a failure the record is partly filled.
  int deserialize(const std::uint8_t* buffer, std::size_t length);

  // The address as dotted decimal ("127.0.0.1").
  std::string ipText() const;

  bool operator==(const AlertMessage& other) const = default;

  std::int32_t time = 0;  // seconds since 1970-01-01 UTC
  std::uint64_t id = 0;
  std::string machine;
  std::uint32_t ip = 0;  // IPv4 address in network byte order: its four bytes in memory are the octets in order
  std::uint8_t level = 0;
  std::string logTitle;
  std::string analyzerTitle;
  std::string description;
  std::vector<AlertCounterSet> counterSets;       // in the order the analyzer reported the rules
  std::map<std::uint64_t, double> counterValues;  // counter id to its value at the time of the alert
};

// The one-line diagnostic form: id, local time as ctime gives it, machine, address, level, log, analyzer and
// description, each followed by a blank, then a line end.
std::ostream& operator<<(std::ostream& out, const AlertMessage& message);
