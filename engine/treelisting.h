#pragma once
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/findfile.h"

namespace hv {

// The folder listings of one walk, kept for the next walk of the same tree in the same run
// (the measuring pass's for the replacement pass), so that a folder whose entries have not
// changed in between is not listed and looked at entry by entry again. A listing serves
// only while the folder's stamp (its identity and the time its entries last changed) is
// the one it was listed with; what a later walk does with an entry still goes through the
// checks it makes against the file it opens. Memory is bounded: folders beyond the bound
// are not kept, and are listed again. Used by one thread.
class TTreeListing {
public:
  static constexpr size_t kDefaultBudget = 32 * 1024 * 1024;
  explicit TTreeListing(size_t budgetBytes = kDefaultBudget) : FBudget(budgetBytes) {}

  // Keeps the listing of the folder of this stamp, while the bound allows.
  void Keep(const TFolderStamp& stamp, const std::vector<TSearchRec>& entries);
  // Hands over the listing kept of the folder when its stamp is still the one it was kept
  // with; each listing is handed over once. False when none serves.
  bool Take(const TFolderStamp& stamp, std::vector<TSearchRec>& entries);

  size_t Folders() const { return FKept.size(); }

private:
  struct TKept {
    TFolderStamp Stamp;
    std::vector<TSearchRec> Entries;
  };
  size_t FBudget;
  size_t FBytes = 0;
  std::unordered_map<TFileId, TKept, TFileIdHash> FKept;
};

}  // namespace hv
