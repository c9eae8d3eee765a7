/*
 * Pins the byte layout that the writer, the reader and the raw load and store functions share:
 * little-endian fields, one after another, without padding or type marks. Since the bytes don't
 * tell their types, a reader has to ask for the same widths in the same order as they were
 * written. A read either delivers its whole field and moves the position on, or returns false and
 * leaves both the output and the position as they were.
 */
#include "shared/byte_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(ByteCodec, FieldsAreLittleEndianAndReadBack) {
  ByteWriter w;
  w.putU8(0xab);
  w.putU16(0x1234);
  w.putU32(0xdeadbeef);
  w.putU64(0x0102030405060708ull);
  w.putI32(-2);
  w.putI64(std::numeric_limits<int64_t>::min());
  w.putF64(1.0);
  w.putBytes("hi", 2);
  // A null pointer is accepted with length 0 and adds nothing: the expected bytes end with "hi".
  w.putBytes(nullptr, 0);
  const std::vector<uint8_t> expected = {0xab,                                            // U8
                                         0x34, 0x12,                                      // U16
                                         0xef, 0xbe, 0xad, 0xde,                          // U32
                                         0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // U64
                                         0xfe, 0xff, 0xff, 0xff,                          // I32 -2
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,  // I64 min
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,  // F64 1.0
                                         'h',  'i'};
  EXPECT_EQ(w.bytes(), expected);
  EXPECT_EQ(w.size(), expected.size());

  ByteReader r(w.bytes());
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  int32_t i32;
  int64_t i64;
  double f64;
  char text[2];
  // && evaluates from left to right and stops at the first failure, so the reads run in the order
  // of the writes above.
  ASSERT_TRUE(r.getU8(&u8) && r.getU16(&u16) && r.getU32(&u32) && r.getU64(&u64) && r.getI32(&i32) && r.getI64(&i64) &&
              r.getF64(&f64) && r.getBytes(text, 2));
  EXPECT_EQ(u8, 0xab);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(u32, 0xdeadbeefu);
  EXPECT_EQ(u64, 0x0102030405060708ull);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(f64, 1.0);
  EXPECT_EQ(std::memcmp(text, "hi", 2), 0);
  EXPECT_EQ(r.remaining(), 0u);
  // The fields take 1+2+4+8+4+8+8+2 = 37 bytes, and the position ends there.
  EXPECT_EQ(r.position(), expected.size());

  // take() hands over the bytes and leaves the writer empty.
  const auto taken = w.take();
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(w.size(), 0u);
}

TEST(ByteCodec, DoublesKeepEveryBit) {
  const double values[] = {0.0,
                           -0.0,
                           0.1,
                           -1e308,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const double v : values) {
    ByteWriter w;
    w.putF64(v);
    ByteReader r(w.bytes());
    double back;
    ASSERT_TRUE(r.getF64(&back));
    // The bit patterns are compared because == would call 0.0 and -0.0 equal and a NaN unequal to
    // itself.
    uint64_t a, b;
    std::memcpy(&a, &v, 8);
    std::memcpy(&b, &back, 8);
    EXPECT_EQ(a, b) << v;
  }
}

TEST(ByteCodec, ShortReadsReadNothing) {
  const uint8_t data[3] = {1, 2, 3};
  ByteReader r(data, sizeof data);
  // The outputs start with recognisable values, so even a partly filled field would be noticed
  // after a failed read.
  uint32_t u32 = 77;
  uint64_t u64 = 77;
  double f64 = 7.5;
  char buffer[4] = {'k', 'e', 'e', 'p'};
  EXPECT_FALSE(r.getU32(&u32));
  EXPECT_FALSE(r.getU64(&u64));
  EXPECT_FALSE(r.getF64(&f64));
  EXPECT_FALSE(r.getBytes(buffer, 4));
  EXPECT_FALSE(r.skip(4));
  EXPECT_EQ(u32, 77u);
  EXPECT_EQ(u64, 77u);
  EXPECT_EQ(f64, 7.5);
  EXPECT_EQ(std::memcmp(buffer, "keep", 4), 0);
  EXPECT_EQ(r.position(), 0u);

  uint16_t u16;
  // The failed reads left the position at 0. Skipping one byte leaves 2 and 3, which read as
  // 0x0302, and then nothing remains for getU8.
  EXPECT_TRUE(r.skip(1));
  EXPECT_TRUE(r.getU16(&u16));
  EXPECT_EQ(u16, 0x0302);
  uint8_t u8 = 9;
  EXPECT_FALSE(r.getU8(&u8));
  EXPECT_EQ(u8, 9);
  // Requests for zero bytes succeed even at the end of the data.
  EXPECT_TRUE(r.skip(0));
  EXPECT_TRUE(r.getBytes(buffer, 0));

  // A stored count far beyond the data is caught by remaining(), never by sizing a buffer from it.
  ByteReader empty(nullptr, 100);
  // A null pointer counts as no data whatever size comes with it: 0 bytes remain, not 100.
  EXPECT_EQ(empty.remaining(), 0u);
}

TEST(ByteCodec, RawStoresAndLoads) {
  uint8_t b[8];
  storeU16LE(b, 0xbeef);
  EXPECT_EQ(b[0], 0xef);
  EXPECT_EQ(loadU16LE(b), 0xbeef);
  storeU32LE(b, 0x80000001u);
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[3], 0x80);
  EXPECT_EQ(loadU32LE(b), 0x80000001u);
  storeU64LE(b, 0xfedcba9876543210ull);
  EXPECT_EQ(b[0], 0x10);
  EXPECT_EQ(b[7], 0xfe);
  EXPECT_EQ(loadU64LE(b), 0xfedcba9876543210ull);
  storeF64LE(b, -2.5);
  EXPECT_EQ(loadF64LE(b), -2.5);
  // -2.5 has the bit pattern 0xc004000000000000, so its sign and exponent byte 0xc0 is stored
  // last.
  EXPECT_EQ(b[7], 0xc0);
}

}  // namespace
