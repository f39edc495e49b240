/*
 * Chains records of equal key and hash through FNext, with links held as 1 + index so that 0 ends
 * a chain. Find sees only chained records, so a group's waiting ones must go through HashWaiting
 * first.
 */
#include "engine/contenthashes.h"

namespace hv {

void TContentHashes::AddHashed(const TContentKey& key, uint64_t hash, uint32_t index) {
  if (FNext.size() <= index) FNext.resize(static_cast<size_t>(index) + 1, 0);
  // Chains stay in order of discovery: a record hashed late goes before later ones.
  uint32_t& first = FFirst.try_emplace(THashKey{key, hash}, 0).first->second;
  // The link points into the map or into FNext, so FNext is grown before this. Adding 3 to the
  // chain 1, 5 stops at the link holding 6: FNext[3] takes the 6 and that link becomes 4.
  uint32_t* link = &first;
  while (*link != 0 && *link - 1 < index) link = &FNext[*link - 1];
  FNext[index] = *link;
  *link = index + 1;
}

void TContentHashes::AddUnhashed(const TContentKey& key, uint32_t index) { FWaiting[key].push_back(index); }

void TContentHashes::HashWaiting(const TContentKey& key,
                                 const std::function<std::optional<uint64_t>(uint32_t)>& hashOf) {
  auto waiting = FWaiting.find(key);
  if (waiting == FWaiting.end()) return;
  std::vector<uint32_t> still;
  for (uint32_t index : waiting->second) {
    if (const std::optional<uint64_t> hash = hashOf(index))
      AddHashed(key, *hash, index);
    else
      still.push_back(index);
  }
  if (still.empty())
    FWaiting.erase(waiting);
  else
    waiting->second = std::move(still);
}

int64_t TContentHashes::Find(const TContentKey& key, uint64_t hash, const std::function<bool(uint32_t)>& visit) const {
  auto first = FFirst.find(THashKey{key, hash});
  if (first == FFirst.end()) return -1;
  for (uint32_t i = first->second; i != 0; i = FNext[i - 1])
    if (visit(i - 1)) return i - 1;
  return -1;
}

}  // namespace hv
