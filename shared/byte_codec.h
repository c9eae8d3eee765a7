// Little-endian field encoding for every binary format of the system (the buffer file, alert records, state
// files): values are written one field at a time, never as a struct, so files read the same on any compiler.
// ByteReader never reads past its end: a get that needs more bytes than remain returns false and reads nothing,
// so a caller checks a stored count against remaining() before sizing anything from it.
// A ByteWriter or ByteReader is used by one thread at a time; the free functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteWriter {
 public:
  void putU8(uint8_t value);
  void putU16(uint16_t value);
  void putU32(uint32_t value);
  void putU64(uint64_t value);
  void putI32(int32_t value);
  void putI64(int64_t value);
  // The double's IEEE 754 bits, as a U64.
  void putF64(double value);
  void putBytes(const void* data, size_t size);

  // The bytes written so far.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Hands the bytes over, leaving the writer empty.
  std::vector<uint8_t> take();
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads fields from a range the caller keeps alive for the reader's life.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size);
  explicit ByteReader(const std::vector<uint8_t>& bytes);

  // Each returns true with *out set, or false (reading nothing, *out untouched) when too few bytes remain.
  bool getU8(uint8_t* out);
  bool getU16(uint16_t* out);
  bool getU32(uint32_t* out);
  bool getU64(uint64_t* out);
  bool getI32(int32_t* out);
  bool getI64(int64_t* out);
  bool getF64(double* out);
  // Copies `size` bytes to `out`; false (copying nothing) when fewer remain.
  bool getBytes(void* out, size_t size);
  // Moves past `size` bytes; false (not moving) when fewer remain.
  bool skip(size_t size);

  // Bytes not read yet.
  size_t remaining() const { return size_ - position_; }
  // Bytes read so far.
  size_t position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Store `value` little-endian at `p` / load it from there; the caller ensures the bytes exist.
void storeU16LE(uint8_t* p, uint16_t value);
void storeU32LE(uint8_t* p, uint32_t value);
void storeU64LE(uint8_t* p, uint64_t value);
void storeF64LE(uint8_t* p, double value);
uint16_t loadU16LE(const uint8_t* p);
uint32_t loadU32LE(const uint8_t* p);
uint64_t loadU64LE(const uint8_t* p);
double loadF64LE(const uint8_t* p);
