#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/contentindex.h"
#include "platform/findfile.h"

namespace hv {

// The key a file is recorded and looked up under: only files of the same size on the same
// mount of the same file system can be copies of one another.
TContentKey ContentKeyOf(const TSearchRec& file);

// What the contents recorded so far tell of a file before it is read: the second stage of
// the replacement pass (after the walk, before the comparison).
struct TCandidates {
  enum class TKind {
    NoneOfItsSize,  // no content of its key was met: it cannot be a copy, and is not read
    FurtherName,    // it is a further name of a recorded file: a copy linked already
    ToCompare,      // Count contents of its key were met: it is compared with them
  };
  TKind Kind = TKind::NoneOfItsSize;
  size_t Count = 0;
};

TCandidates CandidatesBySize(const TContentIndex& index, const TSearchRec& file);

}  // namespace hv
