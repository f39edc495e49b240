#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "engine/treewalk.h"
#include "platform/fdhandle.h"

namespace hv {

// Opens folders of an earlier walk again, from the walk's root, one component at a time
// with O_NOFOLLOW, and checks that each is still the folder the walk met (same device
// and inode): a folder swapped for a link or renamed away is not opened. Keeps the most
// recently used ones open. Used by one thread at a time.
class TFolderCache {
public:
  TFolderCache(const TFolderTable& folders, size_t capacity = 64) : FFolders(folders), FCapacity(capacity) {}
  // The open folder, or -1 when it cannot be opened as the same folder. The descriptor
  // stays valid until the next call.
  int Open(uint32_t index);

private:
  TFdHandle OpenFromRoot(uint32_t index);

  const TFolderTable& FFolders;
  size_t FCapacity;
  std::list<std::pair<uint32_t, TFdHandle>> FOrder;  // most recent first
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, TFdHandle>>::iterator> FByIndex;
};

}  // namespace hv
