#pragma once
#include <cstdint>

namespace hv {

// CRC-32 of ISO 3309 / IEEE 802.3 (reflected polynomial 0xEDB88320), the value zlib and
// PNG give. Stateless: the caller carries the running value from block to block, starting
// from kCRC32Initial, and calls FinishCRC32 once at the end. Safe from any thread.
constexpr uint32_t kCRC32Initial = 0xFFFFFFFFu;

// Folds count bytes (0 or more) at buffer into crc and returns the new running value.
uint32_t UpdateCRC32(const void* buffer, int32_t count, uint32_t crc);

// The bitwise complement of crc: the checksum of the stream.
uint32_t FinishCRC32(uint32_t crc);

}  // namespace hv
