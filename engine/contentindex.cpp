/*
 * Keeps records in a deque by index, with each group chained through NextInGroup and an inode map
 * beside it. NextInGroup holds 1 + index, 0 at the end, while a group's First and Last are plain
 * indexes.
 */
#include "engine/contentindex.h"

namespace hv {

uint32_t TContentIndex::Add(const TContentKey& key, TFileCRCUnit record) {
  const auto index = static_cast<uint32_t>(FRecords.size());
  record.NextInGroup = 0;
  // An inode already mapped under this key keeps its earlier record, since emplace does not
  // overwrite.
  FByInode.emplace(TInodeKey{key, record.Ino}, index);
  FRecords.push_back(std::move(record));
  auto [group, inserted] = FGroups.try_emplace(key, TGroup{index, index, 1});
  if (!inserted) {
    // With record 0 as Last and 4 being added, record 0's NextInGroup becomes 5 and Last becomes
    // 4.
    FRecords[group->second.Last].NextInGroup = index + 1;
    group->second.Last = index;
    ++group->second.Count;
  }
  return index;
}

int64_t TContentIndex::FindInGroup(const TContentKey& key, const std::function<bool(uint32_t)>& visit) const {
  auto group = FGroups.find(key);
  if (group == FGroups.end()) return -1;
  for (uint32_t i = group->second.First + 1; i != 0; i = FRecords[i - 1].NextInGroup)
    if (visit(i - 1)) return i - 1;
  return -1;
}

size_t TContentIndex::GroupSize(const TContentKey& key) const {
  auto group = FGroups.find(key);
  return group == FGroups.end() ? 0 : group->second.Count;
}

int64_t TContentIndex::LastInGroup(const TContentKey& key) const {
  auto group = FGroups.find(key);
  return group == FGroups.end() ? -1 : static_cast<int64_t>(group->second.Last);
}

int64_t TContentIndex::FindInode(const TContentKey& key, TFileIndex ino) const {
  auto found = FByInode.find(TInodeKey{key, ino});
  return found == FByInode.end() ? -1 : static_cast<int64_t>(found->second);
}

void TContentIndex::SetInode(uint32_t index, const TContentKey& key, TFileIndex ino) {
  TFileCRCUnit& record = FRecords[index];
  auto old = FByInode.find(TInodeKey{key, record.Ino});
  // The entry may belong to another record of the same inode, so it goes only if it names this
  // one; the lookup needs the old Ino, hence before the assignment.
  if (old != FByInode.end() && old->second == index) FByInode.erase(old);
  record.Ino = ino;
  FByInode.emplace(TInodeKey{key, ino}, index);
}

}  // namespace hv
