#include "engine/measurepass.h"

#include <algorithm>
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
  std::vector<uint32_t> Looked;  // by entry: its place among the files looked up
  TDataPlaces Places;            // of the files looked up
};

// The places of data that the files counted may share (fileio.h): a place named by several
// of them is on the disk once, and is counted once.
class TSharedPlaces {
public:
  void Add(const std::pair<uint64_t, int64_t>* first, const std::pair<uint64_t, int64_t>* last) {
    FPlaces.insert(FPlaces.end(), first, last);
  }
  // The bytes counted more than once: each place's bytes for every name of it after the
  // first.
  int64_t CountedAgain() {
    std::sort(FPlaces.begin(), FPlaces.end());
    int64_t again = 0;
    for (size_t i = 1; i < FPlaces.size(); ++i)
      if (FPlaces[i] == FPlaces[i - 1]) again += FPlaces[i].second;
    return again;
  }

private:
  std::vector<std::pair<uint64_t, int64_t>> FPlaces;
};

// The folders being walked whose files are not all visited yet, innermost last: the walk
// finishes a subfolder before it goes on in its parent, so this holds a path of the tree,
// never the whole tree.
class TSizeLookup {
public:
  TSizeLookup(const std::unordered_set<TFileId, TFileIdHash>& counted, TSharedPlaces& shared)
      : FCounted(counted), FShared(shared) {}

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
    TFolderSizes& added = FOpen.emplace_back(TFolderSizes{folder.Index, entries.data(), {}, files.size(), {}, {}});
    SizesOnDiskOf(folder.Dir, files, sizes, added.Places);
    added.Sizes.assign(entries.size(), kNotLookedUp);
    added.Looked.assign(entries.size(), 0);
    for (size_t k = 0; k < places.size(); ++k) {
      added.Sizes[places[k]] = sizes[k];
      added.Looked[places[k]] = static_cast<uint32_t>(k);
    }
  }

  // The size looked up for a file of folder being visited; kNotLookedUp for one that was
  // already counted when its folder was listed. counted: the file is counted now, and the
  // places of its data with it.
  int64_t Take(const TWalkFolder& folder, const TSearchRec& file, bool counted) {
    while (!FOpen.empty() && FOpen.back().Folder > folder.Index) FOpen.pop_back();
    if (FOpen.empty() || FOpen.back().Folder != folder.Index) return kNotLookedUp;
    TFolderSizes& sizes = FOpen.back();
    const size_t place = static_cast<size_t>(&file - sizes.First);
    if (&file < sizes.First || place >= sizes.Sizes.size() || sizes.Sizes[place] == kNotLookedUp) return kNotLookedUp;
    const int64_t size = sizes.Sizes[place];
    if (counted) {
      const uint32_t k = sizes.Looked[place];
      const auto& all = sizes.Places;
      if (k < all.Ends.size()) {
        const size_t from = k == 0 ? 0 : all.Ends[k - 1];
        FShared.Add(all.Places.data() + from, all.Places.data() + all.Ends[k]);
      }
    }
    if (--sizes.Pending == 0) FOpen.pop_back();
    return size;
  }

private:
  bool Counted(const TSearchRec& file) const {
    return file.Links != 1 && FCounted.contains(TFileId{file.Dev, file.Ino});
  }

  const std::unordered_set<TFileId, TFileIdHash>& FCounted;
  TSharedPlaces& FShared;
  std::vector<TFolderSizes> FOpen;
};

}  // namespace

int64_t MeasureSizeOnDisk(const TChosenFolder& dir, int32_t& totalFileCount, const std::atomic<bool>& stop,
                          TTreeListing* keep, TListedFiles* listed) {
  totalFileCount = 0;
  int64_t total = 0;
  std::unordered_set<TFileId, TFileIdHash> counted;
  TSharedPlaces shared;
  TSizeLookup lookup(counted, shared);
  TWalkEvents events;
  // Sizes are looked up a folder at a time: one extent search then reads many files.
  events.Listed = [&](const TWalkFolder& folder, const std::vector<TSearchRec>& entries) {
    lookup.Listed(folder, entries);
  };
  WalkTree(dir, stop, [&](const TWalkFolder& folder, const TSearchRec& file) {
    // A file with a single name is met once; only files with more names are remembered,
    // which keeps a fresh tree of a million files from taking a set of a million inodes
    // (where the listing does not tell the names, every file is remembered).
    const bool first = file.Links == 1 || counted.insert(TFileId{file.Dev, file.Ino}).second;
    int64_t size = lookup.Take(folder, file, first);
    if (first) {
      if (size == kNotLookedUp) size = SizeOnDiskOf(folder.Dir, file);
      if (size > 0) total += size;
    }
    ++totalFileCount;
    // A file kept only online is counted, never read.
    if (listed && (file.Attr & faOnlineOnly) == 0) listed->Add(folder.Index, file);
  }, listed ? &listed->Folders() : nullptr, &events, TWalkListings{keep, nullptr});
  if (listed) listed->Finish();
  // Files that share their data (clones, snapshots inside the tree) take its room once.
  return std::max<int64_t>(0, total - shared.CountedAgain());
}

TMeasured MeasureTree(const TChosenFolder& dir, const std::atomic<bool>& stop) {
  TMeasured measured;
  measured.Listing = std::make_unique<TTreeListing>();
  measured.Listed = std::make_unique<TListedFiles>();
  measured.Size = MeasureSizeOnDisk(dir, measured.Files, stop, measured.Listing.get(), measured.Listed.get());
  return measured;
}

int64_t MeasureSizeOnDisk(const std::string& dir, int32_t& totalFileCount, const std::atomic<bool>& stop,
                          TTreeListing* keep, TListedFiles* listed) {
  return MeasureSizeOnDisk(OpenChosenFolder(dir), totalFileCount, stop, keep, listed);
}

}  // namespace hv
