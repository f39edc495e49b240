// Throughput of the content checksum over blocks of the sizes the optimizer reads: small
// save files, the 64 KiB read block, and a large block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/crc32.h"

namespace {

void BM_UpdateCRC32(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<unsigned char> block(static_cast<size_t>(count));
  uint32_t seed = 0x12345678u;
  for (auto& byte : block) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<unsigned char>(seed >> 24);
  }
  uint32_t crc = hv::kCRC32Initial;
  for (auto _ : state) {
    crc = hv::UpdateCRC32(block.data(), count, crc);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_UpdateCRC32)->Arg(16)->Arg(1000)->Arg(4096)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
