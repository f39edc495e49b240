// Cost of the replacement pass's content index per file, at 10,000 to 1,000,000 records.
//
// Two size mixes: "wide", the sizes of a save tree (heavy-tailed from bytes to megabytes,
// so nearly every size is its own group), and "small", files of 0-4 KiB (at most 4,097
// sizes, so groups grow with the record count). A lookup asks for a size drawn from the
// same mix, mostly one that is present.
//   Add          ns per record added to a fresh index
//   GroupSize    ns per call
//   FindInGroup  ns per call whose visitor never matches, so it walks the whole group (as
//                the pass once did to look for an inode already recorded); larger files
//                with many contents of their size still walk their group by checksum
//   FindInode    ns per lookup of an inode already recorded, now done by a hash table
//   HashesFind   ns per lookup of a small content by the hash of its bytes
//                (TContentHashes), which visits only the records with that hash
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/contenthashes.h"
#include "engine/contentindex.h"

namespace {

constexpr dev_t kDev = 42;
constexpr size_t kQueries = 1 << 14;

// Deterministic sizes of the two mixes (a linear congruential generator and a
// log-normal shape, as the tree generator draws them).
class TSizeMix {
public:
  explicit TSizeMix(bool small, uint64_t seed = 7) : FSmall(small), FState(seed) {}
  int64_t Next() {
    const double normal = std::sqrt(-2.0 * std::log(Uniform())) * std::cos(6.283185307179586 * Uniform());
    if (FSmall) return std::clamp<int64_t>(static_cast<int64_t>(1200.0 * std::exp(0.9 * normal)), 0, 4096);
    return std::clamp<int64_t>(static_cast<int64_t>(24e3 * std::exp(1.6 * normal)), 0, int64_t{64} << 20);
  }

private:
  double Uniform() {
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(FState >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  }
  bool FSmall;
  uint64_t FState;
};

hv::TFileCRCUnit Record(uint32_t i, int64_t size) {
  hv::TFileCRCUnit record;
  record.Folder = i / 100;
  record.Name = "c_" + std::to_string(i % 100) + ".dat";
  record.Ino = 256 + i;
  record.Size = size;
  return record;
}

std::vector<int64_t> Sizes(bool small, size_t count, uint64_t seed) {
  TSizeMix mix(small, seed);
  std::vector<int64_t> sizes(count);
  for (auto& size : sizes) size = mix.Next();
  return sizes;
}

void Filled(hv::TContentIndex& index, const std::vector<int64_t>& sizes) {
  for (uint32_t i = 0; i < sizes.size(); ++i) index.Add(hv::TContentKey{kDev, 0, sizes[i]}, Record(i, sizes[i]));
}

void BM_ContentIndexAdd(benchmark::State& state) {
  const auto records = static_cast<size_t>(state.range(0));
  const std::vector<int64_t> sizes = Sizes(state.range(1) != 0, records, 7);
  for (auto _ : state) {
    hv::TContentIndex index;
    Filled(index, sizes);
    benchmark::DoNotOptimize(index.Count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

void BM_ContentIndexGroupSize(benchmark::State& state) {
  hv::TContentIndex index;
  Filled(index, Sizes(state.range(1) != 0, static_cast<size_t>(state.range(0)), 7));
  const std::vector<int64_t> queries = Sizes(state.range(1) != 0, kQueries, 11);
  size_t q = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.GroupSize(hv::TContentKey{kDev, 0, queries[q++ & (kQueries - 1)]}));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ContentIndexFindInGroup(benchmark::State& state) {
  hv::TContentIndex index;
  Filled(index, Sizes(state.range(1) != 0, static_cast<size_t>(state.range(0)), 7));
  const std::vector<int64_t> queries = Sizes(state.range(1) != 0, kQueries, 11);
  size_t q = 0;
  int64_t visited = 0;
  for (auto _ : state) {
    const ino_t absent = 1;
    benchmark::DoNotOptimize(index.FindInGroup(hv::TContentKey{kDev, 0, queries[q++ & (kQueries - 1)]}, [&](uint32_t r) {
      ++visited;
      return index[r].Ino == absent;
    }));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["visits/lookup"] = static_cast<double>(visited) / static_cast<double>(state.iterations());
}

void BM_ContentIndexFindInode(benchmark::State& state) {
  hv::TContentIndex index;
  const std::vector<int64_t> sizes = Sizes(state.range(1) != 0, static_cast<size_t>(state.range(0)), 7);
  Filled(index, sizes);
  uint64_t q = 0;
  for (auto _ : state) {
    // Half of the lookups find their inode, half ask for one that is not recorded.
    const auto i = static_cast<uint32_t>((q++ * 2654435761u) % sizes.size());
    const ino_t ino = (q & 1) ? 256 + i : 1;
    benchmark::DoNotOptimize(index.FindInode(hv::TContentKey{kDev, 0, sizes[i]}, ino));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ContentHashesFind(benchmark::State& state) {
  const std::vector<int64_t> sizes = Sizes(state.range(1) != 0, static_cast<size_t>(state.range(0)), 7);
  hv::TContentHashes hashes;
  const auto hashOf = [](uint32_t i) { return std::hash<uint64_t>()(i) * 0x9E3779B97F4A7C15ull; };
  for (uint32_t i = 0; i < sizes.size(); ++i) hashes.AddHashed(hv::TContentKey{kDev, 0, sizes[i]}, hashOf(i), i);
  uint64_t q = 0;
  int64_t visited = 0;
  for (auto _ : state) {
    // Half of the lookups find a content, half ask for a hash that no content has.
    const auto i = static_cast<uint32_t>((q++ * 2654435761u) % sizes.size());
    const uint64_t hash = (q & 1) ? hashOf(i) : hashOf(i) + 1;
    benchmark::DoNotOptimize(hashes.Find(hv::TContentKey{kDev, 0, sizes[i]}, hash, [&](uint32_t) {
      ++visited;
      return false;
    }));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["visits/lookup"] = static_cast<double>(visited) / static_cast<double>(state.iterations());
}

void Shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "small"});
  for (int64_t small : {0, 1})
    for (int64_t records : {10000, 100000, 1000000}) b->Args({records, small});
}

BENCHMARK(BM_ContentIndexAdd)->Apply(Shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentIndexGroupSize)->Apply(Shapes);
BENCHMARK(BM_ContentIndexFindInGroup)->Apply(Shapes);
BENCHMARK(BM_ContentIndexFindInode)->Apply(Shapes);
BENCHMARK(BM_ContentHashesFind)->Apply(Shapes);

}  // namespace
