// The reader is checked against one byte array, with the offset after every read.
#include "convert/byte_reader.h"

#include <gtest/gtest.h>

namespace {

// Reads numbers and spans from a small array and checks the value and the offset after each step.
// Reads that fit move the offset on by their size; those that do not must change nothing.
TEST(ByteReader, ReadsLittleEndianAndTracksOffset) {
  const uint8_t bytes[] = {0x01, 0x02, 0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC};
  convert::ByteReader reader(bytes, sizeof bytes);
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  const uint8_t* span = nullptr;
  ASSERT_TRUE(reader.ReadU16LE(&u16));
  EXPECT_EQ(u16, 0x0201);
  EXPECT_EQ(reader.offset(), 2u);
  ASSERT_TRUE(reader.ReadU32LE(&u32));
  EXPECT_EQ(u32, 0x44332211u);
  EXPECT_EQ(reader.offset(), 6u);
  ASSERT_TRUE(reader.ReadBytes(2, &span));
  // The span points into the caller's array and is no copy, so the array must outlive it.
  EXPECT_EQ(span, bytes + 6);
  EXPECT_EQ(reader.offset(), 8u);
  EXPECT_EQ(reader.remaining(), 1u);
}

TEST(ByteReader, ShortReadsFailAndLeaveThePositionAlone) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03};
  convert::ByteReader reader(bytes, sizeof bytes);
  // Starts at 7 so that a failed read writing to its output would show.
  uint32_t u32 = 7;
  const uint8_t* span = nullptr;
  EXPECT_FALSE(reader.ReadU32LE(&u32));
  EXPECT_EQ(u32, 7u);
  EXPECT_FALSE(reader.ReadBytes(4, &span));
  EXPECT_FALSE(reader.Skip(4));
  EXPECT_EQ(reader.offset(), 0u);
  // Leaves one byte, so the 16-bit read below fails partway through the array as well as at its
  // start.
  ASSERT_TRUE(reader.Skip(2));
  uint16_t u16 = 0;
  EXPECT_FALSE(reader.ReadU16LE(&u16));
  EXPECT_EQ(reader.offset(), 2u);
}

}  // namespace
