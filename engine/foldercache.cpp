/*
 * Turns a folder index into a shared open handle. Open answers from the list when FByIndex knows
 * the index; on a miss OpenFromRoot descends from the nearest open ancestor, calling back Open(0)
 * when the chain reaches the root. FRoot lies outside the list, so it is neither evicted nor
 * counted against FCapacity.
 */
#include "engine/foldercache.h"

#include <vector>

#include "platform/findfile.h"

namespace hv {

std::shared_ptr<const TDirHandle> TFolderCache::Open(uint32_t index) {
  // The root is kept open for as long as the cache is: every chain ends there.
  if (index == 0) {
    if (!FRoot && FFolders.Root && FFolders.Root->Valid()) FRoot = FFolders.Root;
    if (!FRoot) {
      auto fd = std::make_shared<const TDirHandle>(OpenFromRoot(0));
      if (fd->Valid()) FRoot = std::move(fd);
    }
    return FRoot;
  }
  auto found = FByIndex.find(index);
  if (found != FByIndex.end()) {
    // Splicing relinks the node without invalidating its iterator, so FByIndex needs no update.
    FOrder.splice(FOrder.begin(), FOrder, found->second);
    return FOrder.front().second;
  }
  auto fd = std::make_shared<const TDirHandle>(OpenFromRoot(index));
  // A failure is not remembered: the next call for this index tries again.
  if (!fd->Valid()) return nullptr;
  if (FOrder.size() >= FCapacity) {
    FByIndex.erase(FOrder.back().first);
    FOrder.pop_back();
  }
  FOrder.emplace_front(index, std::move(fd));
  FByIndex[index] = FOrder.begin();
  return FOrder.front().second;
}

TDirHandle TFolderCache::OpenFromRoot(uint32_t index) {
  if (index >= FFolders.Entries.size()) return TDirHandle();
  // The components below the nearest folder above that is open (checked when it was
  // opened), else below the root.
  std::vector<uint32_t> chain;
  std::shared_ptr<const TDirHandle> above;
  // For folder 9 in 4 in the root, with 4 open, chain is {9} and above is 4's handle; with only
  // the root open, chain is {9, 4} and above is FRoot.
  for (uint32_t i = index; i != 0; i = FFolders.Entries[i].Parent) {
    chain.push_back(i);
    const uint32_t parent = FFolders.Entries[i].Parent;
    auto open = FByIndex.find(parent);
    if (open != FByIndex.end() || (parent == 0 && Open(0))) {
      above = parent == 0 ? FRoot : open->second->second;
      break;
    }
  }
  TDirHandle fd;
  auto sameFolder = [&](uint32_t i) {
    TFileId id;
    return fd.Valid() && FolderIdOf(fd.Get(), id) && id == FFolders.Entries[i].Id;
  };
  if (!above) {
    fd = OpenFolder(FFolders.RootPath);
    if (!sameFolder(0)) return TDirHandle();
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    fd = OpenFolderAt(fd.Valid() ? fd.Get() : above->Get(), FFolders.Entries[*it].Name);
    if (!sameFolder(*it)) return TDirHandle();
  }
  return fd;
}

}  // namespace hv
