#include "engine/measurepass.h"

#include <unordered_set>
#include <vector>

#include "engine/listedfiles.h"
#include "engine/ntfsfile.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"

namespace hv {

namespace {

constexpr int64_t kNotLookedUp = -2;

// The sizes on disk of one folder's files, looked up together when the folder is listed
// and taken as its files are visited, by their place in the listing.
struct TFolderSizes {
  uint32_t Folder;
  const TSearchRec* First;
  std::vector<int64_t> Sizes;  // kNotLookedUp for entries that are no file to count
  size_t Pending;              // files looked up and not visited yet
};

// The folders being walked whose files are not all visited yet, innermost last: the walk
// finishes a subfolder before it goes on in its parent, so this holds a path of the tree,
// never the whole tree.
class TSizeLookup {
public:
  explicit TSizeLookup(const std::unordered_set<TFileId, TFileIdHash>& counted) : FCounted(counted) {}

  void Listed(const TWalkFolder& folder, const std::vector<TSearchRec>& entries) {
    std::vector<const TSearchRec*> files;
    std::vector<size_t> places;
    for (size_t i = 0; i < entries.size(); ++i)
      if (IsWalkedFile(entries[i]) && !Counted(entries[i])) {
        files.push_back(&entries[i]);
        places.push_back(i);
      }
    if (files.empty()) return;
    std::vector<int64_t> sizes;
    SizesOnDiskOf(folder.Dir, files, sizes);
    TFolderSizes& added = FOpen.emplace_back(TFolderSizes{folder.Index, entries.data(), {}, files.size()});
    added.Sizes.assign(entries.size(), kNotLookedUp);
    for (size_t k = 0; k < places.size(); ++k) added.Sizes[places[k]] = sizes[k];
  }

  // The size looked up for a file of folder being visited; kNotLookedUp for one that was
  // already counted when its folder was listed.
  int64_t Take(const TWalkFolder& folder, const TSearchRec& file) {
    while (!FOpen.empty() && FOpen.back().Folder > folder.Index) FOpen.pop_back();
    if (FOpen.empty() || FOpen.back().Folder != folder.Index) return kNotLookedUp;
    TFolderSizes& sizes = FOpen.back();
    const size_t place = static_cast<size_t>(&file - sizes.First);
    if (&file < sizes.First || place >= sizes.Sizes.size() || sizes.Sizes[place] == kNotLookedUp) return kNotLookedUp;
    const int64_t size = sizes.Sizes[place];
    if (--sizes.Pending == 0) FOpen.pop_back();
    return size;
  }

private:
  bool Counted(const TSearchRec& file) const {
    return file.Links != 1 && FCounted.contains(TFileId{file.Dev, file.Ino});
  }

  const std::unordered_set<TFileId, TFileIdHash>& FCounted;
  std::vector<TFolderSizes> FOpen;
};

}  // namespace

int64_t MeasureSizeOnDisk(const TChosenFolder& dir, int32_t& totalFileCount, const std::atomic<bool>& stop,
                          TTreeListing* keep, TListedFiles* listed) {
  totalFileCount = 0;
  int64_t total = 0;
  std::unordered_set<TFileId, TFileIdHash> counted;
  TSizeLookup lookup(counted);
  TWalkEvents events;
  // Sizes are looked up a folder at a time: one extent search then reads many files.
  events.Listed = [&](const TWalkFolder& folder, const std::vector<TSearchRec>& entries) {
    lookup.Listed(folder, entries);
  };
  WalkTree(dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) {
    // A file with a single name is met once; only files with more names are remembered,
    // which keeps a fresh tree of a million files from taking a set of a million inodes
    // (where the listing does not tell the names, every file is remembered).
    int64_t size = lookup.Take(folder, file);
    if (file.Links == 1 || counted.insert(TFileId{file.Dev, file.Ino}).second) {
      if (size == kNotLookedUp) size = SizeOnDiskOf(folder.Dir, file);
      if (size > 0) total += size;
    }
    ++totalFileCount;
    // A file kept only online is counted, never read.
    if (listed && (file.Attr & faOnlineOnly) == 0) listed->Add(folder.Index, file);
  }, listed ? &listed->Folders() : nullptr, &events, TWalkListings{keep, nullptr});
  if (listed) listed->Finish();
  return total;
}

int64_t MeasureSizeOnDisk(const std::string& dir, int32_t& totalFileCount, const std::atomic<bool>& stop,
                          TTreeListing* keep, TListedFiles* listed) {
  return MeasureSizeOnDisk(OpenChosenFolder(dir), totalFileCount, stop, keep, listed);
}

}  // namespace hv
