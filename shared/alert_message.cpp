#include "shared/alert_message.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <utility>

#include "shared/byte_codec.h"
#include "shared/random_source.h"

namespace {

// Writes fields into the caller's buffer; the caller has checked the room for each part beforehand.
class Cursor {
 public:
  explicit Cursor(std::uint8_t* p) : p_(p) {}
  void u8(std::uint8_t v) { *p_++ = v; }
  void u32(std::uint32_t v) {
    storeU32LE(p_, v);
    p_ += 4;
  }
  void u64(std::uint64_t v) {
    storeU64LE(p_, v);
    p_ += 8;
  }
  void f64(double v) {
    storeF64LE(p_, v);
    p_ += 8;
  }
  void bytes(const void* data, std::size_t size) {
    if (size != 0) std::memcpy(p_, data, size);
    p_ += size;
  }
  std::uint8_t* position() const { return p_; }

 private:
  std::uint8_t* p_;
};

// Reads one text field: -3 when it runs past the end, -4 for a stored length the format does not allow.
int readText(ByteReader& reader, std::string* text) {
  std::uint32_t length = 0;
  if (!reader.getU32(&length)) return -3;
  if (length > AlertMessage::kMaxTextLength) return -4;
  if (length > reader.remaining()) return -3;
  std::string bytes(length, '\0');
  if (!reader.getBytes(bytes.data(), length)) return -3;
  // Texts are C texts on every side; a stored NUL ends one.
  const auto nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  *text = std::move(bytes);
  return 0;
}

// Reads a count of `width`-byte items and the items; the count is checked against the bytes left before anything
// is sized from it, so a corrupt count cannot ask for gigabytes.
int readIds(ByteReader& reader, std::vector<std::uint64_t>* ids) {
  std::uint32_t count = 0;
  if (!reader.getU32(&count)) return -3;
  if (static_cast<std::uint64_t>(count) * 8 > reader.remaining()) return -3;
  ids->assign(count, 0);
  for (auto& id : *ids) {
    if (!reader.getU64(&id)) return -3;
  }
  return 0;
}

}  // namespace

AlertMessage::AlertMessage() = default;

AlertMessage::AlertMessage(std::uint8_t level, std::string logTitle, std::string analyzerTitle, std::string description)
    : machine("localhost"),
      level(level),
      logTitle(std::move(logTitle)),
      analyzerTitle(std::move(analyzerTitle)),
      description(std::move(description)) {
  time = static_cast<std::int32_t>(std::time(nullptr));
  // Two 15-bit draws multiplied: the high half stays below 2^30, as every stored id always has.
  const std::uint64_t high = static_cast<std::uint64_t>(random15()) * static_cast<std::uint64_t>(random15());
  id = (high << 32) | static_cast<std::uint32_t>(time);
  ip = htonl(INADDR_LOOPBACK);
}

std::size_t AlertMessage::serializedSize() const {
  std::size_t size = kFixedSize + machine.size() + logTitle.size() + analyzerTitle.size() + description.size();
  for (const auto& set : counterSets) size += 8 + 8 * (set.conditionIds.size() + set.anomalousIds.size());
  return size + 16 * counterValues.size();
}

int AlertMessage::serialize(std::uint8_t* buffer, std::size_t capacity, std::size_t* length) const {
  if (buffer == nullptr || capacity < kFixedSize) return -2;
  std::size_t room = capacity - kFixedSize;
  // Each variable part is checked before it is written, in the order of the format.
  const auto fits = [&room](std::size_t size) {
    if (size > room) return false;
    room -= size;
    return true;
  };
  Cursor out(buffer);
  out.u32(static_cast<std::uint32_t>(id));
  out.u32(static_cast<std::uint32_t>(id >> 32));
  out.u32(static_cast<std::uint32_t>(time));

  const auto text = [&](const std::string& value) {
    if (value.size() > kMaxTextLength) return -4;
    out.u32(static_cast<std::uint32_t>(value.size()));
    if (!fits(value.size())) return -2;
    out.bytes(value.data(), value.size());
    return 0;
  };
  if (int rc = text(machine); rc != 0) return rc;
  out.bytes(&ip, 4);  // network byte order already: the octets in order
  out.u8(level);
  for (const std::string* value : {&logTitle, &analyzerTitle, &description}) {
    if (int rc = text(*value); rc != 0) return rc;
  }

  if (counterSets.size() > UINT32_MAX || !fits(8 * counterSets.size())) return -2;
  out.u32(static_cast<std::uint32_t>(counterSets.size()));
  for (const auto& set : counterSets) {
    for (const auto* ids : {&set.conditionIds, &set.anomalousIds}) {
      // The 8 bytes per set reserved above hold the two counts; the ids need their own room.
      if (ids->size() > UINT32_MAX || !fits(8 * ids->size())) return -2;
      out.u32(static_cast<std::uint32_t>(ids->size()));
      for (std::uint64_t counterId : *ids) out.u64(counterId);
    }
  }

  if (!fits(16 * counterValues.size())) return -2;
  out.u32(static_cast<std::uint32_t>(counterValues.size()));
  for (const auto& [counterId, value] : counterValues) {
    out.u64(counterId);
    out.f64(value);
  }
  *length = static_cast<std::size_t>(out.position() - buffer);
  return 0;
}

int AlertMessage::deserialize(const std::uint8_t* buffer, std::size_t length) {
  if (buffer == nullptr) return -3;
  ByteReader in(buffer, length);
  std::uint32_t low = 0, high = 0;
  std::int32_t stamp = 0;
  if (!in.getU32(&low) || !in.getU32(&high) || !in.getI32(&stamp)) return -3;
  id = (static_cast<std::uint64_t>(high) << 32) | low;
  time = stamp;
  if (int rc = readText(in, &machine); rc != 0) return rc;
  if (!in.getBytes(&ip, 4) || !in.getU8(&level)) return -3;
  for (std::string* value : {&logTitle, &analyzerTitle, &description}) {
    if (int rc = readText(in, value); rc != 0) return rc;
  }

  std::uint32_t setCount = 0;
  if (!in.getU32(&setCount)) return -3;
  // Every set takes at least its two 4-byte counts.
  if (static_cast<std::uint64_t>(setCount) * 8 > in.remaining()) return -3;
  counterSets.assign(setCount, AlertCounterSet());
  for (auto& set : counterSets) {
    if (int rc = readIds(in, &set.conditionIds); rc != 0) return rc;
    if (int rc = readIds(in, &set.anomalousIds); rc != 0) return rc;
  }

  std::uint32_t valueCount = 0;
  if (!in.getU32(&valueCount)) return -3;
  if (static_cast<std::uint64_t>(valueCount) * 16 > in.remaining()) return -3;
  counterValues.clear();
  for (std::uint32_t i = 0; i < valueCount; ++i) {
    std::uint64_t counterId = 0;
    double value = 0;
    if (!in.getU64(&counterId) || !in.getF64(&value)) return -3;
    counterValues[counterId] = value;
  }
  return in.remaining() == 0 ? 0 : -3;
}

std::string AlertMessage::ipText() const {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{};
  address.s_addr = ip;
  return inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

std::ostream& operator<<(std::ostream& out, const AlertMessage& message) {
  const std::time_t when = message.time;
  char stamp[64] = {};
  // ctime's form in every locale; its line end is dropped.
  if (ctime_r(&when, stamp) != nullptr) {
    stamp[std::strcspn(stamp, "\n")] = '\0';
  }
  // Numbers through to_string, so a locale imbued in `out` cannot group their digits.
  out << std::to_string(message.id) << ' ' << stamp << ' ' << message.machine << ' ' << message.ipText() << ' '
      << std::to_string(message.level) << ' ' << message.logTitle << ' ' << message.analyzerTitle << ' '
      << message.description << ' ' << '\n';
  return out;
}
