#include "engine/treelisting.h"

namespace hv {

namespace {

// What a kept folder takes besides its listing: its place in the map.
constexpr size_t kKeptOverhead = 96;

}  // namespace

size_t TTreeListing::Reserve(const TFolderStamp& stamp, size_t count, size_t nameBytes) {
  if (FKept.count(stamp.Id) != 0) return 0;
  // The packed entries and the names as a listing holds them, with a little for the
  // values the entries share.
  const size_t bytes = sizeof(TFolderListing) + kKeptOverhead + nameBytes + count * 33 + 256;
  if (FBytes + bytes > FBudget) return 0;
  FBytes += bytes;
  return bytes;
}

void TTreeListing::Keep(const TFolderStamp& stamp, TFolderListing&& listing, size_t reserved) {
  FBytes -= reserved;
  if (FKept.count(stamp.Id) != 0 || (!listing.Stated() && listing.Count() != 0)) return;
  listing.Shrink();
  const size_t bytes = listing.Bytes() + kKeptOverhead;
  if (FBytes + bytes > FBudget) return;
  FKept.emplace(stamp.Id, TKept{stamp, std::move(listing), bytes});
  FBytes += bytes;
}

bool TTreeListing::Take(const TFolderStamp& stamp, TFolderListing& listing) {
  auto found = FKept.find(stamp.Id);
  if (found == FKept.end()) return false;
  FBytes -= found->second.Bytes;
  const bool same = found->second.Stamp == stamp;
  if (same) listing = std::move(found->second.Listing);
  FKept.erase(found);
  return same;
}

}  // namespace hv
