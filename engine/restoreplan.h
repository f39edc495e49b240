#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/passfolders.h"
#include "engine/replacepass.h"
#include "engine/treewalk.h"

namespace hv {

// One step of a restore, in the order of the walk that found it.
struct TRestoreStep {
  enum class TKind {
    Split,       // the name gets a file of its own with the same bytes
    Uncompress,  // the file, under the name it keeps, is switched back to uncompressed
  };
  TKind Kind = TKind::Split;
  uint32_t Folder = 0;  // in the plan's folder table
  std::string Name;
  TFileId Id;           // the file the name holds as planned
  int64_t Size = 0;     // its length
  int64_t OnDisk = 0;   // its size on disk as planned
  // A split whose new file is a clone of the shared data (which, uncompressed by then or
  // compression kept, takes almost no room).
  bool Clone = false;
};

// What a restore will do to the tree below the chosen folder, and the room it takes. The
// folders are those of the plan's walk, watched from then on, so that the application
// makes no change in a folder moved out of the tree since. Made and used by one thread.
struct TRestorePlan {
  explicit TRestorePlan(TReplaceObserver& observer)
      : Folders([&observer](const std::string& path) { observer.FileLeft(path, TLeftReason::MovedOut); }) {}

  std::vector<TRestoreStep> Steps;
  int32_t Splits = 0;       // names to be given a file of their own
  int32_t Uncompress = 0;   // files to be switched back to uncompressed
  int32_t TotalFileCount = 0;  // names of files met
  int64_t BytesNeeded = 0;  // the room the new files and uncompressed data take
  TPassFolders Folders;
};

struct TRestoreOptions {
  bool KeepCompression = false;
};

// Walks the tree below dir as a run walks it (folders named "Current" and those on other
// mounts left out; links, devices and temporary names of a run not visited) and plans:
// each file with more names in the tree keeps the first met, and each further name gets
// a file of its own; each compressed file, unless compression is kept, is switched back
// to uncompressed, at its first name, before the names split from it, so that they can
// be clones of uncompressed data. Names it cannot look at, and temporary names of an
// earlier run, are told to observer. Changes nothing.
void PlanRestore(const TChosenFolder& dir, const TRestoreOptions& options, TReplaceObserver& observer,
                 const std::atomic<bool>& stop, TRestorePlan& plan);

// The room to ask for beside plan.BytesNeeded: the file system's own records of the new
// files and a part held back for what else is written meanwhile.
int64_t RestoreMargin(const TRestorePlan& plan);

}  // namespace hv
