#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/contentindex.h"

namespace hv {

// The small contents of the index found by a hash of their bytes, so that a lookup visits
// only the records whose hash matches instead of the whole group. A record whose bytes
// were not read when it was added (the first of its size) waits in its group until a
// lookup in that group hashes it. Record indexes are those of the TContentIndex.
class TContentHashes {
public:
  void AddHashed(const TContentKey& key, uint64_t hash, uint32_t index);
  void AddUnhashed(const TContentKey& key, uint32_t index);
  // Calls hashOf for each waiting record of the group, in order of discovery; a record
  // that cannot be hashed now (nullopt) keeps waiting.
  void HashWaiting(const TContentKey& key, const std::function<std::optional<uint64_t>(uint32_t)>& hashOf);
  // Calls visit for each record of the group with this hash, in order of discovery,
  // until it returns true; returns the index it stopped at, or -1.
  int64_t Find(const TContentKey& key, uint64_t hash, const std::function<bool(uint32_t)>& visit) const;

private:
  struct THashKey {
    TContentKey Key;
    uint64_t Hash;
    bool operator==(const THashKey&) const = default;
  };
  struct THashKeyHash {
    size_t operator()(const THashKey& k) const { return TContentKeyHash()(k.Key) ^ k.Hash; }
  };
  // First of each chain, and the next record of a chain by index (both as 1 + index).
  std::unordered_map<THashKey, uint32_t, THashKeyHash> FFirst;
  std::vector<uint32_t> FNext;
  std::unordered_map<TContentKey, std::vector<uint32_t>, TContentKeyHash> FWaiting;
};

}  // namespace hv
