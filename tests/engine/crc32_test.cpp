/*
 * Checks the CRC-32 routines against known values and as a stream: a run starts from
 * kCRC32Initial, hands each returned value to the next update, and is finished once, after the
 * last block.
 */
#include "engine/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t Crc(const std::string& bytes) {
  return hv::FinishCRC32(hv::UpdateCRC32(bytes.data(), static_cast<int32_t>(bytes.size()), hv::kCRC32Initial));
}

TEST(Crc32, CheckValues) {
  EXPECT_EQ(Crc(""), 0x00000000u);
  EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, ZeroCountLeavesTheRunningValue) {
  EXPECT_EQ(hv::UpdateCRC32("x", 0, 0x12345678u), 0x12345678u);
}

TEST(Crc32, AnySplitGivesTheWholeStreamsValue) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += static_cast<char>((i * 131 + 7) & 0xFF);
  const uint32_t whole = Crc(data);
  for (int block : {1, 3, 4, 5, 8, 64, 999}) {
    SCOPED_TRACE(block);
    uint32_t crc = hv::kCRC32Initial;
    for (size_t at = 0; at < data.size(); at += block) {
      // The last block may be short: blocks of 64 leave 1000 - 15 * 64 = 40 bytes for the
      // sixteenth.
      const auto count = static_cast<int32_t>(std::min<size_t>(block, data.size() - at));
      crc = hv::UpdateCRC32(data.data() + at, count, crc);
    }
    EXPECT_EQ(hv::FinishCRC32(crc), whole);
  }
}

}  // namespace
