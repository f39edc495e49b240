#include "engine/treelisting.h"

#include <string>

namespace hv {

namespace {

size_t BytesOf(const std::vector<TSearchRec>& entries) {
  size_t bytes = sizeof(TSearchRec) * entries.size();
  for (const TSearchRec& entry : entries)
    if (entry.Name.capacity() > std::string().capacity()) bytes += entry.Name.capacity() + 1;
  return bytes;
}

}  // namespace

void TTreeListing::Keep(const TFolderStamp& stamp, const std::vector<TSearchRec>& entries) {
  const size_t bytes = BytesOf(entries);
  if (FBytes + bytes > FBudget) return;
  // A folder met twice in one walk keeps the listing of its first meeting.
  if (FKept.try_emplace(stamp.Id, TKept{stamp, entries}).second) FBytes += bytes;
}

bool TTreeListing::Take(const TFolderStamp& stamp, std::vector<TSearchRec>& entries) {
  auto kept = FKept.find(stamp.Id);
  if (kept == FKept.end()) return false;
  const bool same = kept->second.Stamp == stamp;
  FBytes -= BytesOf(kept->second.Entries);
  if (same) entries = std::move(kept->second.Entries);
  FKept.erase(kept);
  return same;
}

}  // namespace hv
