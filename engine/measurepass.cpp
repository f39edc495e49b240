#include "engine/measurepass.h"

#include <unordered_set>

#include "engine/ntfsfile.h"
#include "engine/treewalk.h"

namespace hv {

namespace {

struct TFileId {
  dev_t Dev;
  ino_t Ino;
  bool operator==(const TFileId&) const = default;
};

struct TFileIdHash {
  size_t operator()(const TFileId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.Ino) * 0x9E3779B97F4A7C15ull ^ id.Dev);
  }
};

}  // namespace

int64_t MeasureSizeOnDisk(const std::string& dir, int32_t& totalFileCount, const std::atomic<bool>& stop) {
  totalFileCount = 0;
  int64_t total = 0;
  std::unordered_set<TFileId, TFileIdHash> counted;
  WalkTree(dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) {
    // A file with a single name is met once; only files with more names are remembered,
    // which keeps a fresh tree of a million files from taking a set of a million inodes.
    if (file.Links == 1 || counted.insert(TFileId{file.Dev, file.Ino}).second) {
      const int64_t size = SizeOnDiskOf(folder.Fd, file.Ino, file.Size, file.Blocks);
      if (size > 0) total += size;
    }
    ++totalFileCount;
  });
  return total;
}

}  // namespace hv
