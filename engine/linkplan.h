#pragma once
#include <cstdint>
#include <unordered_map>

#include "platform/findfile.h"

namespace hv {

// What a dry run's replacement pass would have linked, and the space that would free: a
// file stops taking space in the tree once every name it has there would name another
// file, so its size on disk leaves the final measurement. Names elsewhere (outside the
// tree, in folders left out) keep a file, but are not measured either, exactly as the
// measuring pass does not see them. Filled and read by the pass's thread.
class TLinkPlan {
public:
  // Each file name the pass visits, in walk order.
  void NameMet(const TSearchRec& file);
  // The name copy, met before, would become a further name of another file; sizeOnDisk
  // is the copy's file's, as the measuring pass counts it.
  void WouldLink(const TSearchRec& copy, int64_t sizeOnDisk);
  // The size on disk of the files whose names in the tree would all be linked elsewhere.
  int64_t SizeFreed() const;

private:
  struct TNames {
    uint32_t InTree = 0;
    uint32_t Linked = 0;
    int64_t SizeOnDisk = 0;
  };
  // A file with one name loses it when that name is linked; only files with more names
  // are counted, as the measuring pass remembers only those.
  int64_t FFreedSingle = 0;
  std::unordered_map<TFileId, TNames, TFileIdHash> FShared;
};

}  // namespace hv
