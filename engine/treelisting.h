#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/findfile.h"

namespace hv {

// The folder listings of one walk, kept for the next walk of the same tree in the same run
// (the measuring pass's for the replacement pass), so that a folder whose entries have not
// changed in between is not listed and looked at entry by entry again. A listing serves
// only while the folder's stamp (its identity and the time its entries last changed) is
// the one it was listed with; what a later walk does with an entry still goes through the
// checks it makes against the file it opens. Listings are kept packed (a few dozen bytes
// an entry, the names side by side) and within a bound: folders beyond it, and the rare
// ones whose entries do not pack, are not kept and are listed again. The entries "." and
// ".." are not kept. Used by one thread.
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
  // Owner, group and mode bits, which the entries of a folder mostly share.
  struct TOwnerBits {
    uint32_t Uid;
    uint32_t Gid;
    uint16_t Mode;
    bool operator==(const TOwnerBits&) const = default;
  };
  struct TPacked {
    int64_t Size;
    TFileIndex Ino;
    uint32_t NameEnd;  // in TKept::Names
    uint32_t Blocks;
    uint16_t Links;
    uint16_t Attr;
    int16_t Error;
    uint8_t Owner;     // in TKept::Owners
    uint8_t Flags;     // kStated, kGone
  };
  struct TKept {
    TFolderStamp Stamp;
    TVolumeId Dev = 0;  // of every entry
    uint64_t MountId = 0;
    std::string Names;
    std::vector<TOwnerBits> Owners;
    std::vector<TPacked> Entries;
  };
  static bool Pack(const std::vector<TSearchRec>& entries, TKept& kept);
  static size_t BytesOf(const TKept& kept);

  size_t FBudget;
  size_t FBytes = 0;
  std::unordered_map<TFileId, TKept, TFileIdHash> FKept;
};

}  // namespace hv
