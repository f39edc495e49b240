#include "engine/listedfiles.h"

#include <algorithm>

namespace hv {

void TListedFiles::Add(uint32_t folder, const TSearchRec& file) {
  if (!FDev) {
    FDev = file.Dev;
    FMountId = file.MountId;
  }
  if (file.Dev != *FDev || file.MountId != FMountId) return;
  const size_t bytes = file.Name.size() + 1;
  if (FNames.empty() || FNames.back().size() + bytes > std::max(kNamePiece, bytes)) {
    FNames.emplace_back();
    FNames.back().reserve(std::max(kNamePiece, bytes));
  }
  std::string& piece = FNames.back();
  TListed listed;
  listed.Size = file.Size;
  listed.Ino = file.Ino;
  listed.Place = TListed::TPlace{static_cast<uint32_t>(piece.size()), folder};
  listed.Piece = static_cast<uint32_t>(FNames.size() - 1);
  FFiles.push_back(listed);
  piece.append(file.Name.c_str(), bytes);
}

std::string TListedFiles::NameOf(const TListed& file) const {
  return std::string(FNames[file.Piece].data() + file.Place.NameAt);
}

void TListedFiles::Finish() {
  // The names are held in the order met, so their place orders the files of a size.
  std::sort(FFiles.begin(), FFiles.end(), [](const TListed& a, const TListed& b) {
    if (a.Size != b.Size) return a.Size < b.Size;
    return a.Piece != b.Piece ? a.Piece < b.Piece : a.Place.NameAt < b.Place.NameAt;
  });
}

TListedFiles::TFiles TListedFiles::Of(const TContentKey& key) {
  if (!FDev || key.Dev != *FDev || key.MountId != FMountId) return {};
  const auto first = std::lower_bound(FFiles.begin(), FFiles.end(), key.Size,
                                      [](const TListed& f, int64_t size) { return f.Size < size; });
  const auto last =
      std::upper_bound(first, FFiles.end(), key.Size, [](int64_t size, const TListed& f) { return size < f.Size; });
  return TFiles(first, last);
}

}  // namespace hv
