// Reading larger files for comparison and hash: the block reads end exactly at the size the
// file was opened with, and a file longer or shorter than that never compares equal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/contenthash.h"
#include "engine/filecontent.h"
#include "platform/fileio.h"
#include "platform/findfile.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::Bytes;

struct TReadCase {
  size_t Size;         // the bytes of the first file
  std::string Change;  // what the second file is: "same", "last" (last byte differs), "longer", "shorter"
};

class BlockReads : public ::testing::TestWithParam<TReadCase> {};

TEST_P(BlockReads, EqualOnlyForTheSameBytesOfTheGivenSize) {
  const TReadCase c = GetParam();
  hvtest::TTempTree tree;
  const std::string bytes = Bytes(c.Size, 3);
  std::string other = bytes;
  if (c.Change == "last") other.back() = static_cast<char>(other.back() ^ 1);
  if (c.Change == "longer") other += 'x';
  if (c.Change == "shorter") other.pop_back();
  tree.Write("a", bytes);
  tree.Write("b", other);
  const bool equal = c.Change == "same";
  const int64_t size = static_cast<int64_t>(c.Size);
  hv::TDirHandle dir = hv::OpenFolder(tree.RunPath());
  std::vector<hv::TSearchRec> entries;
  ASSERT_TRUE(hv::ListFolder(dir.Get(), entries));
  auto open = [&](const std::string& name) {
    for (const hv::TSearchRec& e : entries)
      if (e.Name == name) return hv::OpenFileForRead(dir.Get(), name, e.Ino);
    return hv::TFileHandle();
  };
  hv::TReadBuffers buffers;
  {
    hv::TFileHandle a = open("a"), b = open("b");
    std::vector<bool> same;
    ASSERT_TRUE(hv::CompareWithEach(a.Get(), size, {b.Get()}, same, buffers));
    EXPECT_EQ(same, std::vector<bool>{equal});
  }
  {
    // The copy given a size it no longer has is never equal either.
    hv::TFileHandle b = open("b"), a = open("a");
    std::vector<bool> same;
    ASSERT_TRUE(hv::CompareWithEach(b.Get(), size, {a.Get()}, same, buffers));
    EXPECT_EQ(same, std::vector<bool>{equal});
  }
  {
    hv::TFileHandle a = open("a"), b = open("b");
    const hv::TFile other = b.Get();
    hv::TContentHasher hasher;
    uint64_t hash = 0;
    EXPECT_EQ(hv::HashAndCompare(a.Get(), &other, size, hash, hasher, buffers),
              equal ? hv::TCompareResult::Equal : hv::TCompareResult::Different);
    EXPECT_EQ(hash, hv::HashBytes(bytes.data(), bytes.size()));
  }
  {
    // The other file hashed in the same pass: only when it holds exactly size bytes.
    hv::TFileHandle a = open("a"), b = open("b");
    const hv::TFile otherFd = b.Get();
    hv::TContentHasher hasher, otherHasher;
    hv::TOtherHash otherHash{otherHasher, std::nullopt};
    uint64_t hash = 0;
    EXPECT_EQ(hv::HashAndCompare(a.Get(), &otherFd, size, hash, hasher, buffers, &otherHash),
              equal ? hv::TCompareResult::Equal : hv::TCompareResult::Different);
    EXPECT_EQ(hash, hv::HashBytes(bytes.data(), bytes.size()));
    if (other.size() == c.Size)
      EXPECT_EQ(otherHash.Hash, hv::HashBytes(other.data(), other.size()));
    else
      EXPECT_EQ(otherHash.Hash, std::nullopt);
  }
}

std::vector<TReadCase> ReadCases() {
  std::vector<TReadCase> cases;
  for (size_t size : {size_t{20000}, hv::kReadBlock - 1, hv::kReadBlock, hv::kReadBlock + 1, 2 * hv::kReadBlock,
                      3 * hv::kReadBlock + 777})
    for (const char* change : {"same", "last", "longer", "shorter"}) cases.push_back({size, change});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockReads, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<TReadCase>& info) {
                           return std::to_string(info.param.Size) + "_" + info.param.Change;
                         });

}  // namespace
