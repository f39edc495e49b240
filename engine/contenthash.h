#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace hv {

// The 64-bit hash (XXH3) by which the replacement pass picks the recorded contents worth
// comparing with a file. Equal bytes give equal hashes; equal hashes prove nothing, so
// equality is always decided by comparing bytes. Not the CRC-32 of the file (crc32.h).
uint64_t HashBytes(const void* data, size_t size);

// The same hash over bytes handed in pieces. One per thread; Reset starts a new one.
class TContentHasher {
public:
  TContentHasher();
  ~TContentHasher();
  TContentHasher(const TContentHasher&) = delete;
  TContentHasher& operator=(const TContentHasher&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  uint64_t Finish() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace hv
