#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/findfile.h"

namespace hv {

// One folder met by a walk. Folders are numbered in the order they are entered; the
// number lets a record name its folder without a copy of the folder's path.
struct TWalkFolder {
  uint32_t Index = 0;
  TDir Dir;                  // open while the walk is inside this folder
  const std::string* Path;   // full path, ending in "/", while the walk is in this folder
  std::shared_ptr<const TDirHandle> Handle;  // owns Dir; a holder keeps it open longer
};

// Where each folder of the walk lies, so that one can be opened again later from the
// root, one component at a time, without following links.
// Each folder is kept once, as its parent and its name, so that the table grows with the
// number of folders, not with the length of their paths.
struct TFolderTable {
  struct TEntry {
    uint32_t Parent;     // index of the parent folder; the root is its own parent
    std::string Name;    // name in the parent (empty for the root)
    TFileId Id;
  };
  std::vector<TEntry> Entries;
  std::string RootPath;  // the root's full path, ending in "/"
  // A folder's path below the root ("" for the root), each name followed by "/"; and its
  // full path.
  std::string RelativePathOf(uint32_t index) const;
  std::string PathOf(uint32_t index) const { return RootPath + RelativePathOf(index); }
  // The root as the walk held it: folders are opened again below this handle, never from
  // the root's path, which may name another folder by then.
  std::shared_ptr<const TDirHandle> Root;
};

// The chosen folder of a run, opened once: every walk of the run starts from Handle, so
// that a folder renamed to its path meanwhile (or a link re-pointed) is never walked.
struct TChosenFolder {
  std::string Path;                          // as chosen, ending in "/": the paths told start with it
  std::shared_ptr<const TDirHandle> Handle;  // never null; not Valid() when the open failed
};

// Opens the folder at path (ending in "/") for the walks of a run.
TChosenFolder OpenChosenFolder(const std::string& path);

class TTreeListing;

// The folder listings a walk keeps for the next walk, and those it takes from the walk
// before (treelisting.h); a folder not taken from Reuse is listed afresh.
struct TWalkListings {
  TTreeListing* Keep = nullptr;
  TTreeListing* Reuse = nullptr;
};

// A folder's entries are looked at and visited a part of this many at a time, so that a
// huge folder takes the room of its names and of one part's records, not of a record per
// entry.
constexpr size_t kListingPart = 4096;

using TFileVisitor = std::function<void(const TWalkFolder& folder, const TSearchRec& file)>;

// What a walk meets besides files, for the walks that act on it.
struct TWalkEvents {
  // A folder that cannot be opened or listed, or an entry that cannot be looked at
  // (full path; a folder's ends in "/").
  std::function<void(const std::string& path)> Unreadable;
  // A temporary name of an earlier run (see IsTemporaryName), with its folder's whole
  // listing; called for each before the folder's files are visited.
  std::function<void(const TWalkFolder& folder, const TSearchRec& leftover, const std::vector<TSearchRec>& entries)>
      Leftover;
  // A part of a folder's listing, called once its entries are looked at and before any of
  // them is visited; the files then visited in it are elements of entries. A folder's
  // listing comes in parts of a few thousand entries, in its order, the first one always
  // (empty for a folder with no entries); a folder holding temporary names comes whole.
  std::function<void(const TWalkFolder& folder, const std::vector<TSearchRec>& entries)> Listed;
  // A folder that lies on another mount than the root (another file system mounted
  // inside the tree, or a bind mount of any folder): neither walked nor counted (full
  // path, ending in "/").
  std::function<void(const std::string& path)> OtherMount;
  // Asked between entries, as stop is: the walk ends once it answers true.
  std::function<bool()> Ended;
};

// True for the entries of a listing that a walk visits as files (see WalkTree).
bool IsWalkedFile(const TSearchRec& entry);

// Walks the tree below rootPath (ending in "/") in the program's order: the entries of a
// folder in the file system's order, each subfolder walked at once before the next entry.
// Folders named exactly "Current" are left out with all they hold (the root itself is
// always walked), and so are folders on another mount than the root's. Symbolic links, FIFOs, sockets and devices are neither files nor
// folders: they are not visited. A folder that cannot be opened or read contributes
// nothing. Temporary names of this program (leftovers of a run that was killed) are
// never visited as files. The walk stops between entries once stop is set. folders,
// when given, receives every folder entered; events, when given, what else it met. A
// folder holding temporary names is neither kept for nor taken from listings.
void WalkTree(const TChosenFolder& root, const std::atomic<bool>& stop, const TFileVisitor& visit,
              TFolderTable* folders = nullptr, const TWalkEvents* events = nullptr, const TWalkListings& listings = {});
// The same from the folder at rootPath, opened for this walk alone.
void WalkTree(const std::string& rootPath, const std::atomic<bool>& stop,
              const TFileVisitor& visit, TFolderTable* folders = nullptr, const TWalkEvents* events = nullptr,
              const TWalkListings& listings = {});

}  // namespace hv
