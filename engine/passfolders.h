#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foldercache.h"
#include "engine/treewalk.h"
#include "platform/folderwatch.h"
#include "platform/handles.h"

namespace hv {

// The folders of one replacement pass: the walk's table of every folder entered, the
// folders of recorded files opened again from the chosen folder, and the folders seen
// moved out of the tree since the walk met them (left alone from then on, with all below
// them). A folder seen moved out is told once, to movedOut, with its full path. Each
// folder entered is watched (folderwatch.h): once it was found in the tree while watched,
// it stays there for as long as no note came of it or of a folder above it, and is not
// looked up again. Used by the pass's thread.
class TPassFolders {
public:
  explicit TPassFolders(std::function<void(const std::string& path)> movedOut) : FMovedOutTold(std::move(movedOut)) {}
  TPassFolders(const TPassFolders&) = delete;
  TPassFolders& operator=(const TPassFolders&) = delete;

  // From now on a folder seen moved out is told to movedOut (none: to nobody).
  void TellMovedOutTo(std::function<void(const std::string& path)> movedOut) { FMovedOutTold = std::move(movedOut); }

  // Filled by the walk.
  TFolderTable& Table() { return FTable; }
  std::string PathOf(uint32_t index) const { return FTable.PathOf(index); }
  const std::string& RootPath() const { return FTable.RootPath; }

  // True once folder index, or one above it, was seen moved out.
  bool MovedOut(uint32_t index) const;
  // The walk has entered (listed) folder: it is watched from now on; told again for the
  // same folder, nothing changes.
  void Entered(const TWalkFolder& folder);
  // True when folder index, as it was entered, takes no removals (FolderTakesNoRemovals):
  // no copy there is replaced.
  bool TakesNoRemovals(uint32_t index) const {
    return index < FWatched.size() && FWatched[index].NoRemovals;
  }
  // True when folder index is still reachable from the chosen folder by its path, as the
  // same folder: the check made before each replacement. A question to the folder watch,
  // or where that cannot tell, one open and one fstat. justAsked: the watch was asked a
  // moment ago, for the other folder of the same replacement.
  bool StillInTree(uint32_t index, bool justAsked = false);
  // The folder of a recorded file, opened again from the root; nullptr when it cannot be
  // opened, and then a folder that can no longer be reached there is told apart from
  // one that cannot be opened.
  std::shared_ptr<const TDirHandle> Open(uint32_t index);

private:
  struct TWatched {
    bool Entered = false;
    int Watch = -1;        // -1: not watched
    bool Found = false;    // found in the tree while watched
    bool Noted = false;    // a note came of it since it was watched
    bool NoRemovals = false;
  };
  bool Quiet(uint32_t index, bool justAsked);

  TFolderTable FTable;
  TFolderWatch FWatch;
  std::vector<TWatched> FWatched;  // by folder index
  bool FWatchLost = false;         // the system lost notes: no watch tells anything
  bool FAsked = false;             // the watch was asked in this replacement's first check
  std::vector<int> FGone;
  TFolderCache FCache{FTable};
  std::shared_ptr<const TDirHandle> FRoot;  // the chosen folder, as the walk met it
  std::vector<bool> FMovedOut;              // by folder index
  std::function<void(const std::string&)> FMovedOutTold;
};

}  // namespace hv
