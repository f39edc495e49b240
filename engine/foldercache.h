#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/treewalk.h"
#include "platform/handles.h"

namespace hv {

// How many folders a cache keeps open: the first files of a save tree lie in a few
// hundred folders (every folder of the oldest slot, and those of later slots that
// rewrote a file), and a folder opened again costs a call or more per component. (On a
// 200,000-file tree of 3,000 folders, 64 open folders left a third more opens than 256;
// 512 spared few more and took more memory.)
constexpr size_t kFoldersKeptOpen = 256;

// Opens folders of an earlier walk again, from the walk's root (the handle the walk held,
// where the table has it, else opened by its path and checked), or from the nearest
// folder above that is open already, one component at a time without following a link,
// and checks that each is still the folder the walk met (same identity): a folder
// swapped for a link or renamed away is not opened. Keeps the most recently used ones
// open, and the root always once it was opened. Used by one thread at a time.
class TFolderCache {
public:
  TFolderCache(const TFolderTable& folders, size_t capacity = kFoldersKeptOpen)
      : FFolders(folders), FCapacity(capacity) {}
  // The open folder, or nullptr when it cannot be opened as the same folder. A holder
  // keeps the handle open after it has left the cache.
  std::shared_ptr<const TDirHandle> Open(uint32_t index);

private:
  TDirHandle OpenFromRoot(uint32_t index);

  const TFolderTable& FFolders;
  size_t FCapacity;
  std::shared_ptr<const TDirHandle> FRoot;
  std::list<std::pair<uint32_t, std::shared_ptr<const TDirHandle>>> FOrder;  // most recent first
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, std::shared_ptr<const TDirHandle>>>::iterator> FByIndex;
};

}  // namespace hv
