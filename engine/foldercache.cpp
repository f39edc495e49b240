#include "engine/foldercache.h"

#include <sys/stat.h>

#include <vector>

#include "platform/findfile.h"
#include "platform/syscalls.h"

namespace hv {

std::shared_ptr<const TFdHandle> TFolderCache::Open(uint32_t index) {
  auto found = FByIndex.find(index);
  if (found != FByIndex.end()) {
    FOrder.splice(FOrder.begin(), FOrder, found->second);
    return FOrder.front().second;
  }
  auto fd = std::make_shared<const TFdHandle>(OpenFromRoot(index));
  if (!fd->Valid()) return nullptr;
  if (FOrder.size() >= FCapacity) {
    FByIndex.erase(FOrder.back().first);
    FOrder.pop_back();
  }
  FOrder.emplace_front(index, std::move(fd));
  FByIndex[index] = FOrder.begin();
  return FOrder.front().second;
}

TFdHandle TFolderCache::OpenFromRoot(uint32_t index) {
  if (index >= FFolders.Entries.size()) return TFdHandle();
  std::vector<uint32_t> chain;
  for (uint32_t i = index; i != 0; i = FFolders.Entries[i].Parent) chain.push_back(i);
  TFdHandle fd = OpenFolder(FFolders.Entries[0].Path);
  auto sameFolder = [&](uint32_t i) {
    struct stat st;
    return fd.Valid() && SysCalls().FStat(fd.Get(), &st) == 0 && st.st_dev == FFolders.Entries[i].Dev &&
           st.st_ino == FFolders.Entries[i].Ino;
  };
  if (!sameFolder(0)) return TFdHandle();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    fd = OpenFolderAt(fd.Get(), FFolders.Entries[*it].Name);
    if (!sameFolder(*it)) return TFdHandle();
  }
  return fd;
}

}  // namespace hv
