#include "engine/linkplan.h"

namespace hv {

namespace {

TFileId IdOf(const TSearchRec& file) { return TFileId{file.Dev, file.Ino}; }

// Where the listing does not tell the names (0), a file is counted as having several.
bool SingleName(const TSearchRec& file) { return file.Links == 1; }

}  // namespace

void TLinkPlan::NameMet(const TSearchRec& file) {
  if (!SingleName(file)) ++FShared[IdOf(file)].InTree;
}

void TLinkPlan::WouldLink(const TSearchRec& copy, int64_t sizeOnDisk) {
  const int64_t counted = sizeOnDisk > 0 ? sizeOnDisk : 0;
  if (SingleName(copy)) {
    FFreedSingle += counted;
    return;
  }
  TNames& names = FShared[IdOf(copy)];
  if (names.Linked++ == 0) names.SizeOnDisk = counted;
}

int64_t TLinkPlan::SizeFreed() const {
  int64_t freed = FFreedSingle;
  for (const auto& [id, names] : FShared)
    if (names.Linked > 0 && names.Linked >= names.InTree) freed += names.SizeOnDisk;
  return freed;
}

}  // namespace hv
