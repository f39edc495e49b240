#include "engine/treelisting.h"

#include <limits>

namespace hv {

namespace {

template <typename T, typename V>
bool Fits(V value) {
  return value >= static_cast<V>(std::numeric_limits<T>::min()) && value <= static_cast<V>(std::numeric_limits<T>::max());
}

constexpr uint8_t kStated = 1;
constexpr uint8_t kGone = 2;

}  // namespace

bool TTreeListing::Pack(const std::vector<TSearchRec>& entries, TKept& kept) {
  bool first = true;
  for (const TSearchRec& e : entries) {
    if (e.Name == "." || e.Name == "..") continue;
    if (e.Stated) {
      if (first) {
        kept.Dev = e.Dev;
        kept.MountId = e.MountId;
        first = false;
      } else if (e.Dev != kept.Dev || e.MountId != kept.MountId) {
        return false;  // a mount inside the folder
      }
    }
    if (!Fits<uint32_t>(e.Blocks) || !Fits<uint16_t>(e.Links) || !Fits<uint16_t>(e.Mode) ||
        !Fits<uint16_t>(e.Attr) || !Fits<int16_t>(e.Error))
      return false;
    const TOwnerBits owner{e.Uid, e.Gid, static_cast<uint16_t>(e.Mode)};
    size_t o = 0;
    while (o < kept.Owners.size() && !(kept.Owners[o] == owner)) ++o;
    if (o == kept.Owners.size()) kept.Owners.push_back(owner);
    kept.Names += e.Name;
    if (!Fits<uint8_t>(o) || !Fits<uint32_t>(kept.Names.size())) return false;
    const uint8_t flags = (e.Stated ? kStated : 0) | (e.Gone ? kGone : 0);
    kept.Entries.push_back(TPacked{e.Size, e.Ino, static_cast<uint32_t>(kept.Names.size()),
                                   static_cast<uint32_t>(e.Blocks), static_cast<uint16_t>(e.Links),
                                   static_cast<uint16_t>(e.Attr), static_cast<int16_t>(e.Error),
                                   static_cast<uint8_t>(o), flags});
  }
  kept.Names.shrink_to_fit();
  kept.Owners.shrink_to_fit();
  kept.Entries.shrink_to_fit();
  return true;
}

size_t TTreeListing::BytesOf(const TKept& kept) {
  return sizeof(TKept) + kept.Names.capacity() + kept.Owners.capacity() * sizeof(TOwnerBits) +
         kept.Entries.capacity() * sizeof(TPacked);
}

void TTreeListing::Keep(const TFolderStamp& stamp, const std::vector<TSearchRec>& entries) {
  // A folder met twice in one walk keeps the listing of its first meeting.
  if (FKept.count(stamp.Id) != 0) return;
  TKept kept;
  kept.Stamp = stamp;
  if (!Pack(entries, kept)) return;
  const size_t bytes = BytesOf(kept);
  if (FBytes + bytes > FBudget) return;
  FKept.emplace(stamp.Id, std::move(kept));
  FBytes += bytes;
}

bool TTreeListing::Take(const TFolderStamp& stamp, std::vector<TSearchRec>& entries) {
  auto found = FKept.find(stamp.Id);
  if (found == FKept.end()) return false;
  const TKept& kept = found->second;
  FBytes -= BytesOf(kept);
  const bool same = kept.Stamp == stamp;
  if (same) {
    entries.assign(kept.Entries.size(), TSearchRec());
    uint32_t start = 0;
    for (size_t i = 0; i < kept.Entries.size(); ++i) {
      const TPacked& p = kept.Entries[i];
      TSearchRec& e = entries[i];
      e.Name.assign(kept.Names, start, p.NameEnd - start);
      start = p.NameEnd;
      const bool stated = (p.Flags & kStated) != 0;
      const TOwnerBits& owner = kept.Owners[p.Owner];
      e.Attr = p.Attr;
      e.Size = p.Size;
      e.Dev = stated ? kept.Dev : 0;
      e.MountId = stated ? kept.MountId : 0;
      e.Ino = p.Ino;
      e.Mode = owner.Mode;
      e.Uid = owner.Uid;
      e.Gid = owner.Gid;
      e.Links = p.Links;
      e.Blocks = p.Blocks;
      e.Stated = stated;
      e.Gone = (p.Flags & kGone) != 0;
      e.Error = p.Error;
    }
  }
  FKept.erase(found);
  return same;
}

}  // namespace hv
