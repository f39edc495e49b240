// Lookups of small contents by the hash of their bytes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "engine/contenthashes.h"

namespace {

const hv::TContentKey kKey{1, 1, 100};
const hv::TContentKey kOtherSize{1, 1, 101};

std::vector<uint32_t> Visited(const hv::TContentHashes& hashes, const hv::TContentKey& key, uint64_t hash) {
  std::vector<uint32_t> visited;
  hashes.Find(key, hash, [&](uint32_t r) {
    visited.push_back(r);
    return false;
  });
  return visited;
}

// A record that could not be read when its group was first searched is hashed on a later
// search and then found in its place in the order of discovery, before later records.
TEST(ContentHashes, RecordsAreFoundInOrderOfDiscoveryHoweverLateTheyWereHashed) {
  hv::TContentHashes hashes;
  hashes.AddUnhashed(kKey, 0);
  hashes.AddUnhashed(kKey, 1);
  hashes.AddHashed(kOtherSize, 7, 2);
  std::map<uint32_t, std::optional<uint64_t>> readable = {{0, 7}, {1, std::nullopt}};
  std::vector<uint32_t> asked;
  const auto hashOf = [&](uint32_t r) {
    asked.push_back(r);
    return readable.at(r);
  };
  hashes.HashWaiting(kKey, hashOf);
  hashes.AddHashed(kKey, 7, 3);
  hashes.AddHashed(kKey, 8, 4);
  EXPECT_EQ(Visited(hashes, kKey, 7), (std::vector<uint32_t>{0, 3}));

  readable[1] = 7;
  hashes.HashWaiting(kKey, hashOf);
  hashes.HashWaiting(kKey, hashOf);  // nothing waits any more
  EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 1}));
  EXPECT_EQ(Visited(hashes, kKey, 7), (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_EQ(Visited(hashes, kKey, 8), (std::vector<uint32_t>{4}));
  EXPECT_EQ(Visited(hashes, kOtherSize, 7), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(Visited(hashes, kKey, 9).empty());

  // The search stops at the record the visitor takes.
  EXPECT_EQ(hashes.Find(kKey, 7, [](uint32_t r) { return r == 1; }), 1);
  EXPECT_EQ(hashes.Find(kKey, 7, [](uint32_t) { return false; }), -1);
}

}  // namespace
