/*
 * Shifts build and take apart every multi-byte value, so the stored order does not depend on the
 * machine's own. Doubles and signed integers travel as the unsigned integer of the same width,
 * which leaves the layout to the unsigned store and load functions alone. ByteWriter encodes into
 * a small local array and appends it to its vector. ByteReader checks remaining() first and moves
 * position_ only on success, so after a failed get the same bytes can still be read another way.
 */
#include "shared/byte_codec.h"

#include <bit>
#include <cstring>

void storeU16LE(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// Lowest byte first: 0x01020304 becomes 04 03 02 01.
void storeU32LE(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void storeU64LE(uint8_t* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void storeF64LE(uint8_t* p, double value) {
  storeU64LE(p, std::bit_cast<uint64_t>(value));
}

uint16_t loadU16LE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t loadU32LE(const uint8_t* p) {
  uint32_t value = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one: 04 03 02 01 gives
  // 0x01, 0x0102, 0x010203, 0x01020304.
  for (int i = 3; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

uint64_t loadU64LE(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

double loadF64LE(const uint8_t* p) {
  return std::bit_cast<double>(loadU64LE(p));
}

void ByteWriter::putU8(uint8_t value) {
  bytes_.push_back(value);
}

void ByteWriter::putU16(uint16_t value) {
  uint8_t b[2];
  storeU16LE(b, value);
  bytes_.insert(bytes_.end(), b, b + 2);
}

void ByteWriter::putU32(uint32_t value) {
  uint8_t b[4];
  storeU32LE(b, value);
  bytes_.insert(bytes_.end(), b, b + 4);
}

void ByteWriter::putU64(uint64_t value) {
  uint8_t b[8];
  storeU64LE(b, value);
  bytes_.insert(bytes_.end(), b, b + 8);
}

void ByteWriter::putI32(int32_t value) {
  putU32(static_cast<uint32_t>(value));
}
void ByteWriter::putI64(int64_t value) {
  putU64(static_cast<uint64_t>(value));
}
void ByteWriter::putF64(double value) {
  putU64(std::bit_cast<uint64_t>(value));
}

void ByteWriter::putBytes(const void* data, size_t size) {
  if (size == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

std::vector<uint8_t> ByteWriter::take() {
  std::vector<uint8_t> out;
  // The swap moves the buffer out without copying it and leaves bytes_ empty for the next record.
  out.swap(bytes_);
  return out;
}

// Null data counts as zero bytes, so a get of one byte or more fails before the pointer is used.
ByteReader::ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

ByteReader::ByteReader(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

bool ByteReader::getU8(uint8_t* out) {
  if (remaining() < 1) return false;
  *out = data_[position_++];
  return true;
}

bool ByteReader::getU16(uint16_t* out) {
  if (remaining() < 2) return false;
  *out = loadU16LE(data_ + position_);
  position_ += 2;
  return true;
}

bool ByteReader::getU32(uint32_t* out) {
  if (remaining() < 4) return false;
  *out = loadU32LE(data_ + position_);
  position_ += 4;
  return true;
}

bool ByteReader::getU64(uint64_t* out) {
  if (remaining() < 8) return false;
  *out = loadU64LE(data_ + position_);
  position_ += 8;
  return true;
}

bool ByteReader::getI32(int32_t* out) {
  uint32_t value;
  if (!getU32(&value)) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

bool ByteReader::getI64(int64_t* out) {
  uint64_t value;
  if (!getU64(&value)) return false;
  *out = static_cast<int64_t>(value);
  return true;
}

bool ByteReader::getF64(double* out) {
  uint64_t value;
  if (!getU64(&value)) return false;
  *out = std::bit_cast<double>(value);
  return true;
}

bool ByteReader::getBytes(void* out, size_t size) {
  // Compared by subtraction, since position_ + size could wrap for a huge size; position_ never
  // passes size_, so remaining() cannot wrap.
  if (remaining() < size) return false;
  // memcpy must not get a null pointer even for zero bytes, and an empty range may have one.
  if (size != 0) std::memcpy(out, data_ + position_, size);
  position_ += size;
  return true;
}

bool ByteReader::skip(size_t size) {
  if (remaining() < size) return false;
  position_ += size;
  return true;
}
