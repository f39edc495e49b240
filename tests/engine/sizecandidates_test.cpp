// The second stage of the replacement pass: what the recorded contents tell of a file
// before it is read.
#include <gtest/gtest.h>

#include "engine/sizecandidates.h"

namespace {

using TKind = hv::TCandidates::TKind;

// Fills an index with hand-made records and checks how CandidatesBySize sorts a new file against
// it. File makes the search records, on volume 1 and mount 20 unless told otherwise, and Add
// stores them under the key that ContentKeyOf derives.
hv::TSearchRec File(int64_t size, hv::TFileIndex ino, hv::TVolumeId dev = 1, uint64_t mount = 20) {
  hv::TSearchRec file;
  file.Name = "f" + std::to_string(ino);
  file.Size = size;
  file.Ino = ino;
  file.Dev = dev;
  file.MountId = mount;
  file.Stated = true;
  return file;
}

void Add(hv::TContentIndex& index, const hv::TSearchRec& file) {
  hv::TFileCRCUnit record;
  record.Name = file.Name;
  record.Ino = file.Ino;
  record.Size = file.Size;
  // Volume and mount reach the index through the key alone, as the record is given neither.
  index.Add(hv::ContentKeyOf(file), std::move(record));
}

TEST(SizeCandidates, OnlyRecordedContentsOfTheSameSizeMountAndVolumeAreCandidates) {
  hv::TContentIndex index;
  EXPECT_EQ(hv::CandidatesBySize(index, File(10, 5)).Kind, TKind::NoneOfItsSize);
  Add(index, File(10, 5));
  Add(index, File(10, 6));
  Add(index, File(0, 7));
  struct TCase {
    const char* Name;
    hv::TSearchRec File;
    TKind Kind;
    size_t Count;
  };
  // Inode 6 was added second, so a further name must be found beyond the first record. Inode 5 on
  // volume 2 is another file, since inode numbers are unique only within a volume.
  const TCase cases[] = {
      {"another file of a recorded size", File(10, 8), TKind::ToCompare, 2},
      {"a further name of a recorded file", File(10, 6), TKind::FurtherName, 2},
      {"empty files share one size", File(0, 9), TKind::ToCompare, 1},
      {"a size not met", File(11, 8), TKind::NoneOfItsSize, 0},
      {"the same size on another mount", File(10, 8, 1, 21), TKind::NoneOfItsSize, 0},
      {"the same size on another volume", File(10, 8, 2), TKind::NoneOfItsSize, 0},
      {"a recorded inode number on another volume", File(10, 5, 2), TKind::NoneOfItsSize, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // All rows share one index, so a lookup must leave it unchanged.
    const hv::TCandidates candidates = hv::CandidatesBySize(index, c.File);
    EXPECT_EQ(candidates.Kind, c.Kind);
    EXPECT_EQ(candidates.Count, c.Count);
  }
}

}  // namespace
