#include "engine/passfolders.h"

#include "platform/findfile.h"

namespace hv {

bool TPassFolders::MovedOut(uint32_t index) const {
  for (uint32_t i = index;; i = FTable.Entries[i].Parent) {
    if (i < FMovedOut.size() && FMovedOut[i]) return true;
    if (i == 0) return false;
  }
}

void TPassFolders::Entered(const TWalkFolder& folder) {
  if (FWatched.size() <= folder.Index) FWatched.resize(folder.Index + 1);
  // A large folder's listing comes in parts: it is watched from its first.
  if (FWatched[folder.Index].Entered) return;
  FWatched[folder.Index].Entered = true;
  FWatched[folder.Index].Watch = FWatch.Watch(folder.Dir);
  FWatched[folder.Index].NoRemovals = FolderTakesNoRemovals(folder.Dir);
}

// A folder found in the tree while watched is there still when no note came of it or of
// any folder above it: the folders above were watched before it was found, since the walk
// enters a folder before those below it.
bool TPassFolders::Quiet(uint32_t index, bool justAsked) {
  if (FWatchLost) return false;
  if (!justAsked || !FAsked) {
    FGone.clear();
    if (!FWatch.Gone(FGone)) {
      FWatchLost = true;
      return false;
    }
    for (const int gone : FGone)
      for (TWatched& watched : FWatched)
        if (watched.Watch == gone) watched.Noted = true;
    FAsked = true;
  }
  if (index >= FWatched.size() || !FWatched[index].Found) return false;
  for (uint32_t i = index; i != 0; i = FTable.Entries[i].Parent)
    if (i >= FWatched.size() || FWatched[i].Watch < 0 || FWatched[i].Noted) return false;
  return true;
}

bool TPassFolders::StillInTree(uint32_t index, bool justAsked) {
  if (!justAsked) FAsked = false;
  if (MovedOut(index)) return false;
  if (Quiet(index, justAsked)) return true;
  if (!FRoot) FRoot = FCache.Open(0);
  const TFolderTable::TEntry& entry = FTable.Entries[index];
  std::string relative = FTable.RelativePathOf(index);
  if (!relative.empty()) relative.pop_back();
  if (FRoot && FolderStillAt(FRoot->Get(), relative, entry.Id)) {
    if (index < FWatched.size() && FWatched[index].Watch >= 0 && !FWatched[index].Noted) FWatched[index].Found = true;
    return true;
  }
  if (FMovedOut.size() <= index) FMovedOut.resize(FTable.Entries.size());
  FMovedOut[index] = true;
  if (FMovedOutTold) FMovedOutTold(FTable.PathOf(index));
  return false;
}

std::shared_ptr<const TDirHandle> TPassFolders::Open(uint32_t index) {
  auto dir = FCache.Open(index);
  if (!dir) StillInTree(index);
  return dir;
}

}  // namespace hv
