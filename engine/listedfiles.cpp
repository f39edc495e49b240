/*
 * Collects files during a walk, then serves them by size. Add appends records and names, Finish
 * sorts and groups them, and Of and FilesOf look a group up. Finish must run once, after the last
 * Add, because its sort reads Size and Place, which share storage with what later reads put there.
 */
#include "engine/listedfiles.h"

#include <algorithm>

namespace hv {

void TListedFiles::Add(uint32_t folder, const TSearchRec& file) {
  if (!FDev) {
    FDev = file.Dev;
    FMountId = file.MountId;
  }
  const size_t bytes = file.Name.size() + 1;
  if (FFull || file.Dev != *FDev || file.MountId != FMountId || bytes > kNamePiece) return;
  // Name pieces count in full, since each is reserved whole.
  if (FFiles.size() * sizeof(TListed) + FNames.size() * kNamePiece + bytes > FBudget) {
    FFull = true;
    return;
  }
  if (FNames.empty() || FNames.back().size() + bytes > kNamePiece) {
    FNames.emplace_back();
    FNames.back().reserve(kNamePiece);
  }
  std::string& piece = FNames.back();
  TListed listed;
  listed.Ino = file.Ino;
  listed.Size = file.Size;
  // Piece in the high 16 bits, offset in the low: 10 bytes into the third piece gives 2 << 16 | 10
  // = 131082. The offset fits, as a name starts only where all its bytes still fit.
  listed.Place = TPlace{static_cast<uint32_t>((FNames.size() - 1) << 16 | piece.size()), folder};
  FFiles.push_back(listed);
  // The count takes in the terminating zero, where NameOf stops.
  piece.append(file.Name.c_str(), bytes);
}

std::string TListedFiles::NameOf(const TListed& file) const {
  return std::string(FNames[file.Place.NameAt >> 16].data() + (file.Place.NameAt & 0xFFFF));
}

void TListedFiles::Finish() {
  // The names are held in the order met, so their place orders the files of a size.
  std::sort(FFiles.begin(), FFiles.end(), [](const TListed& a, const TListed& b) {
    return a.Size != b.Size ? a.Size < b.Size : a.Place.NameAt < b.Place.NameAt;
  });
  for (size_t first = 0; first < FFiles.size();) {
    size_t end = first + 1;
    while (end < FFiles.size() && FFiles[end].Size == FFiles[first].Size) ++end;
    // Sizes 5, 7, 7, 9 give one group, {7, 1, 2}; a size met once gets none.
    if (end - first > 1)
      FGroups.push_back(TGroup{FFiles[first].Size, static_cast<uint32_t>(first), static_cast<uint32_t>(end - first)});
    first = end;
  }
}

TListedFiles::TGroup* TListedFiles::Of(const TContentKey& key) {
  if (!FDev || key.Dev != *FDev || key.MountId != FMountId) return nullptr;
  const auto at = std::lower_bound(FGroups.begin(), FGroups.end(), key.Size,
                                   [](const TGroup& g, int64_t size) { return g.Size < size; });
  return at != FGroups.end() && at->Size == key.Size ? &*at : nullptr;
}

TListedFiles::TFiles TListedFiles::FilesOf(const TGroup& group) {
  const auto first = FFiles.begin() + group.First;
  return TFiles(first, first + group.Count);
}

}  // namespace hv
