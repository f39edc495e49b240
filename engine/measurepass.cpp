#include "engine/measurepass.h"

#include <unordered_set>

#include "engine/ntfsfile.h"
#include "platform/fileio.h"
#include "engine/treewalk.h"

namespace hv {

int64_t MeasureSizeOnDisk(const std::string& dir, int32_t& totalFileCount, const std::atomic<bool>& stop,
                          TTreeListing* keep) {
  totalFileCount = 0;
  int64_t total = 0;
  std::unordered_set<TFileId, TFileIdHash> counted;
  WalkTree(dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) {
    // A file with a single name is met once; only files with more names are remembered,
    // which keeps a fresh tree of a million files from taking a set of a million inodes
    // (where the listing does not tell the names, every file is remembered).
    if (file.Links == 1 || counted.insert(TFileId{file.Dev, file.Ino}).second) {
      const int64_t size = SizeOnDiskOf(folder.Dir, file);
      if (size > 0) total += size;
    }
    ++totalFileCount;
  }, nullptr, nullptr, TWalkListings{keep, nullptr});
  return total;
}

}  // namespace hv
