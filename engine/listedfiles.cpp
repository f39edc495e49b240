#include "engine/listedfiles.h"

#include <algorithm>

namespace hv {

void TListedFiles::Add(uint32_t folder, const TSearchRec& file) {
  if (!FDev) {
    FDev = file.Dev;
    FMountId = file.MountId;
  }
  if (file.Dev != *FDev || file.MountId != FMountId) return;
  TListed listed;
  listed.Size = file.Size;
  listed.Ino = file.Ino;
  listed.Place = TListed::TPlace{static_cast<uint32_t>(FNames.size()), folder};
  FFiles.push_back(listed);
  FNames += file.Name;
  FNames += '\0';
}

void TListedFiles::Finish() {
  // The names are held in the order met, so their place orders the files of a size.
  std::sort(FFiles.begin(), FFiles.end(), [](const TListed& a, const TListed& b) {
    return a.Size != b.Size ? a.Size < b.Size : a.Place.NameAt < b.Place.NameAt;
  });
}

std::span<TListedFiles::TListed> TListedFiles::Of(const TContentKey& key) {
  if (!FDev || key.Dev != *FDev || key.MountId != FMountId) return {};
  const auto first = std::lower_bound(FFiles.begin(), FFiles.end(), key.Size,
                                      [](const TListed& f, int64_t size) { return f.Size < size; });
  const auto last =
      std::upper_bound(first, FFiles.end(), key.Size, [](int64_t size, const TListed& f) { return size < f.Size; });
  return std::span<TListed>(first, last);
}

}  // namespace hv
