#include "engine/treewalk.h"

#include <memory>

#include "engine/replacebylink.h"
#include "engine/treelisting.h"
#include "platform/folderlisting.h"
#include "platform/pathrules.h"

namespace hv {

namespace {

constexpr const char* kSkippedFolder = "Current";

bool HoldsTemporaryNames(const TFolderListing& listing) {
  return listing.AnyName([](std::string_view name) { return IsTemporaryName(std::string(name)); });
}

struct TWalk {
  const std::atomic<bool>& Stop;
  const TFileVisitor& Visit;
  TFolderTable* Folders;
  const TWalkEvents* Events;
  const TWalkListings& Listings;
  uint64_t RootMount = 0;  // 0: the system does not tell mounts apart
  uint32_t NextIndex = 0;

  void Unreadable(const std::string& path) {
    if (Events && Events->Unreadable) Events->Unreadable(path);
  }

  // path is the walk's one path buffer: a subfolder's name is added for its walk and taken
  // off again after it, so that a deep tree costs no path per level.
  void Folder(std::shared_ptr<const TDirHandle> handle, std::string& path, uint32_t parent, const std::string& name) {
    const TDir fd = handle->Get();
    const uint32_t index = NextIndex++;
    TFolderStamp stamp;
    const bool stamped = (Folders || Listings.Keep || Listings.Reuse) && FolderStampOf(fd, stamp);
    if (Folders) Folders->Entries.push_back({parent, name, stamped ? stamp.Id : TFileId{}});
    // What the walk holds of a folder lies on the heap, not in this frame: the walk
    // recurses once per level, and a tree ten thousand folders deep must fit the stack.
    auto held = std::make_unique<THeld>();
    TFolderListing& listing = held->Listing;
    const bool reused =
        stamped && Listings.Reuse && Listings.Reuse->Take(stamp, listing) && !HoldsTemporaryNames(listing);
    if (!reused && !ListFolder(fd, listing)) {
      Unreadable(path);
      return;
    }
    const bool temporary = HoldsTemporaryNames(listing);
    const size_t reserved = stamped && Listings.Keep && !temporary
                                ? Listings.Keep->Reserve(stamp, listing.Count(), listing.NameBytes())
                                : 0;
    const bool packing = reserved != 0 && !listing.Stated();
    const TWalkFolder folder{index, fd, &path, handle};
    // A leftover is judged against its folder's whole listing: such a folder comes whole.
    const size_t partSize = temporary ? listing.Count() : kListingPart;
    // A listing kept as it is must stay whole; any other gives back its names as they are
    // read.
    const bool keptWhole = reserved != 0 && !packing;
    TFolderListing::TReader reader(listing, !keptWhole);
    std::vector<TSearchRec>& part = held->Part;
    for (bool first = true;; first = false) {
      part.clear();
      TSearchRec& entry = held->Entry;
      while (part.size() < partSize && reader.Next(entry)) {
        if (!listing.Stated()) StatEntry(fd, entry.Name, entry);
        if (packing) held->Looked.Add(entry);
        part.push_back(std::move(entry));
      }
      if (part.empty() && !first) break;
      if (temporary && Events && Events->Leftover)
        for (const TSearchRec& e : part)
          if (IsTemporaryName(e.Name)) Events->Leftover(folder, e, part);
      if (Events && Events->Listed) Events->Listed(folder, part);
      if (!VisitPart(folder, path, part)) {
        if (reserved != 0) Listings.Keep->Release(reserved);
        return;
      }
      if (part.size() < partSize) break;
    }
    if (reserved != 0)
      Listings.Keep->Keep(stamp, packing ? std::move(held->Looked) : std::move(listing), reserved);
  }

  // A folder's listing, its part being visited, and (when the listing holds only names
  // and is kept) its entries as looked at, for the next walk.
  struct THeld {
    TFolderListing Listing;
    TFolderListing Looked;
    std::vector<TSearchRec> Part;
    TSearchRec Entry;
  };

  // Visits a part of the listing of folder, whose path is path; false when the walk ends
  // within it.
  bool VisitPart(const TWalkFolder& folder, std::string& path, const std::vector<TSearchRec>& entries) {
    const TDir fd = folder.Dir;
    const uint32_t index = folder.Index;
    for (const TSearchRec& entry : entries) {
      if (Stop.load(std::memory_order_relaxed) || (Events && Events->Ended && Events->Ended())) return false;
      // The folder itself and its parent: in a folder whose entries cannot be looked at,
      // these cannot be either, and they are no names of the tree.
      if (entry.Name == "." || entry.Name == "..") continue;
      if (!entry.Stated) {
        // One removed since the listing is simply gone.
        if (!entry.Gone) Unreadable(path + entry.Name);
        continue;
      }
      if (entry.Attr & faDirectory) {
        if (entry.Name == kSkippedFolder) continue;
        auto sub = std::make_shared<const TDirHandle>(OpenFolderAt(fd, entry.Name));
        // The mount of the folder as opened, not as listed: one mounted on it meanwhile
        // is seen too. A file system mounted inside, or a bind mount (which may show a
        // folder from outside the tree, on the same device), is no part of the tree.
        if (sub->Valid() && RootMount != 0 && MountOf(sub->Get()) != RootMount) {
          if (Events && Events->OtherMount) Events->OtherMount(path + entry.Name + kPathSeparator);
        } else if (sub->Valid()) {
          const size_t length = path.size();
          path += entry.Name;
          path += kPathSeparator;
          Folder(std::move(sub), path, index, entry.Name);
          path.resize(length);
        } else if (!LastFailureWasGone())
          Unreadable(path + entry.Name + kPathSeparator);
      } else if (IsWalkedFile(entry)) {
        Visit(folder, entry);
      }
    }
    return true;
  }
};

}  // namespace

std::string TFolderTable::RelativePathOf(uint32_t index) const {
  std::vector<uint32_t> chain;
  for (uint32_t i = index; i != 0 && i < Entries.size(); i = Entries[i].Parent) chain.push_back(i);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += Entries[*it].Name;
    path += kPathSeparator;
  }
  return path;
}

bool IsWalkedFile(const TSearchRec& entry) {
  return entry.Stated && (entry.Attr & (faDirectory | faSymLink | faSpecial)) == 0 && !IsTemporaryName(entry.Name) &&
         entry.Name != "." && entry.Name != "..";
}

TChosenFolder OpenChosenFolder(const std::string& path) {
  return TChosenFolder{path, std::make_shared<const TDirHandle>(OpenFolder(path))};
}

void WalkTree(const TChosenFolder& root, const std::atomic<bool>& stop, const TFileVisitor& visit,
              TFolderTable* folders, const TWalkEvents* events, const TWalkListings& listings) {
  TWalk walk{stop, visit, folders, events, listings};
  if (!root.Handle->Valid()) {
    walk.Unreadable(root.Path);
    return;
  }
  if (folders) {
    folders->Root = root.Handle;
    folders->RootPath = root.Path;
  }
  walk.RootMount = MountOf(root.Handle->Get());
  std::string path = root.Path;
  walk.Folder(root.Handle, path, 0, std::string());
}

void WalkTree(const std::string& rootPath, const std::atomic<bool>& stop,
              const TFileVisitor& visit, TFolderTable* folders, const TWalkEvents* events,
              const TWalkListings& listings) {
  WalkTree(OpenChosenFolder(rootPath), stop, visit, folders, events, listings);
}

}  // namespace hv
