#include "engine/passfolders.h"

#include "platform/findfile.h"

namespace hv {

bool TPassFolders::MovedOut(uint32_t index) const {
  for (uint32_t i = index;; i = FTable.Entries[i].Parent) {
    if (i < FMovedOut.size() && FMovedOut[i]) return true;
    if (i == 0) return false;
  }
}

bool TPassFolders::StillInTree(uint32_t index) {
  if (MovedOut(index)) return false;
  if (!FRoot) FRoot = FCache.Open(0);
  const TFolderTable::TEntry& entry = FTable.Entries[index];
  const std::string& rootPath = FTable.Entries[0].Path;
  if (FRoot && FolderStillAt(FRoot->Get(), entry.Path.substr(rootPath.size()), entry.Id)) return true;
  if (FMovedOut.size() <= index) FMovedOut.resize(FTable.Entries.size());
  FMovedOut[index] = true;
  if (FMovedOutTold) FMovedOutTold(entry.Path);
  return false;
}

std::shared_ptr<const TDirHandle> TPassFolders::Open(uint32_t index) {
  auto dir = FCache.Open(index);
  if (!dir) StillInTree(index);
  return dir;
}

}  // namespace hv
