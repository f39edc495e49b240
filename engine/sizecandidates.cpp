/*
 * Sorts a file by its listing entry and the index alone, so that only a ToCompare answer calls for
 * reading it.
 */
#include "engine/sizecandidates.h"

namespace hv {

TContentKey ContentKeyOf(const TSearchRec& file) { return TContentKey{file.Dev, file.MountId, file.Size}; }

TCandidates CandidatesBySize(const TContentIndex& index, const TSearchRec& file) {
  const TContentKey key = ContentKeyOf(file);
  const size_t count = index.GroupSize(key);
  if (count == 0) return {TCandidates::TKind::NoneOfItsSize, 0};
  // Tested before ToCompare: a name with a recorded inode would only be compared with its own
  // bytes.
  if (index.FindInode(key, file.Ino) >= 0) return {TCandidates::TKind::FurtherName, count};
  return {TCandidates::TKind::ToCompare, count};
}

}  // namespace hv
