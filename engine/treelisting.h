#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "platform/findfile.h"
#include "platform/folderlisting.h"

namespace hv {

// The folder listings of one walk, kept for the next walk of the same tree in the same run
// (the measuring pass's for the replacement pass), so that a folder whose entries have not
// changed in between is not listed and looked at entry by entry again. A listing serves
// only while the folder's stamp (its identity and the time its entries last changed) is
// the one it was listed with; what a later walk does with an entry still goes through the
// checks it makes against the file it opens. Listings are kept packed (folderlisting.h)
// and within a bound: a walk asks for room before it packs a folder's entries, and a
// folder beyond the bound is not kept and is listed again. Used by one thread.
class TTreeListing {
public:
  static constexpr size_t kDefaultBudget = 32 * 1024 * 1024;
  explicit TTreeListing(size_t budgetBytes = kDefaultBudget) : FBudget(budgetBytes) {}

  // Room for the packed listing of a folder of count entries whose names take nameBytes,
  // held until it is kept or given back; 0 when the bound leaves none, or the folder of
  // this stamp is kept already (a folder met twice in one walk keeps the listing of its
  // first meeting).
  size_t Reserve(const TFolderStamp& stamp, size_t count, size_t nameBytes);
  void Release(size_t reserved) { FBytes -= reserved; }
  // Keeps the listing (of stated entries) of the folder of this stamp, in the room
  // reserved for it, while the bound allows.
  void Keep(const TFolderStamp& stamp, TFolderListing&& listing, size_t reserved);
  // Hands over the listing kept of the folder when its stamp is still the one it was kept
  // with; each listing is handed over once. False when none serves.
  bool Take(const TFolderStamp& stamp, TFolderListing& listing);

  size_t Folders() const { return FKept.size(); }

private:
  struct TKept {
    TFolderStamp Stamp;
    TFolderListing Listing;
    size_t Bytes;
  };

  size_t FBudget;
  size_t FBytes = 0;  // kept and reserved
  std::unordered_map<TFileId, TKept, TFileIdHash> FKept;
};

}  // namespace hv
