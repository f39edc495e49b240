// Reading larger files for comparison, hash and sorting into classes: the block reads end
// exactly at the size the file was opened with, and a file longer or shorter than that
// never compares equal nor joins a class.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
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

// The classes SortIntoClasses gives files of the given contents, written to a tree and
// opened in that order, said to be size bytes long.
std::vector<int32_t> ClassesOf(const std::vector<std::string>& contents, int64_t size, bool stopped = false) {
  hvtest::TTempTree tree;
  std::vector<std::string> names;
  for (size_t i = 0; i < contents.size(); ++i) {
    names.push_back("f" + std::to_string(100 + i));
    tree.Write(names.back(), contents[i]);
  }
  hv::TDirHandle dir = hv::OpenFolder(tree.RunPath());
  std::vector<hv::TSearchRec> entries;
  EXPECT_TRUE(hv::ListFolder(dir.Get(), entries));
  std::vector<hv::TFileHandle> handles;
  std::vector<hv::TFile> files;
  for (const std::string& name : names)
    for (const hv::TSearchRec& e : entries)
      if (e.Name == name) {
        handles.push_back(hv::OpenFileForRead(dir.Get(), name, e.Ino));
        EXPECT_TRUE(handles.back().Valid()) << name;
        files.push_back(handles.back().Get());
      }
  EXPECT_EQ(files.size(), contents.size());
  const std::atomic<bool> stop{stopped};
  std::vector<int32_t> classes{7, 7};  // what the sort replaces
  hv::SortIntoClasses(files, size, classes, &stop);
  return classes;
}

std::string Flip(std::string bytes, size_t at, unsigned with = 1) {
  bytes[at] = static_cast<char>(bytes[at] ^ with);
  return bytes;
}

// Files of one size sorted into classes of equal bytes, each read once. Files[i] is the
// content of the i-th file; Expected[i] the index of the first file of its class, or
// kNoClass.
struct TSortCase {
  std::string Name;
  int64_t Size;  // the size the files are said to have
  std::vector<std::string> Files;
  std::vector<int32_t> Expected;
  bool Stopped = false;  // the stop flag is set before the sort starts
};

void PrintTo(const TSortCase& c, std::ostream* out) { *out << c.Name; }

class SortIntoClasses : public ::testing::TestWithParam<TSortCase> {};

TEST_P(SortIntoClasses, FilesOfEqualBytesShareTheClassOfTheFirstOfThem) {
  const TSortCase& c = GetParam();
  EXPECT_EQ(ClassesOf(c.Files, c.Size, c.Stopped), c.Expected);
}

std::vector<TSortCase> SortCases() {
  constexpr int32_t kNone = hv::kNoClass;
  const size_t block = hv::kReadBlock;
  std::vector<TSortCase> cases;
  for (size_t size : {size_t{1000}, block / 2 - 1, block / 2, block / 2 + 1, block - 1, block, block + 1,
                      3 * block + 777}) {
    const std::string base = Bytes(size, 5);
    const std::string n = std::to_string(size);
    const auto s = static_cast<int64_t>(size);
    const std::string first = Flip(base, 0), middle = Flip(base, size / 2), last = Flip(base, size - 1);
    cases.push_back({"AllEqual_" + n, s, {base, base, base, base}, {0, 0, 0, 0}});
    cases.push_back({"FirstByteDiffers_" + n, s, {base, first, base, first}, {0, 1, 0, 1}});
    cases.push_back({"MiddleByteDiffers_" + n, s, {middle, base, base, middle}, {0, 1, 1, 0}});
    cases.push_back({"LastByteDiffers_" + n, s, {base, base, last}, {0, 0, 2}});
    cases.push_back({"ThreeContents_" + n, s, {base, last, first, last, base, first}, {0, 1, 2, 1, 0, 2}});
    const std::string longer = base + "x", shorter = base.substr(0, size - 1);
    cases.push_back({"LongerOrShorter_" + n, s, {base, longer, shorter, base}, {0, kNone, kNone, 0}});
    cases.push_back({"Stopped_" + n, s, {base, base, first}, {kNone, kNone, kNone}, true});
  }
  {
    // Told apart only in the third of four blocks.
    const size_t size = 3 * block + 777;
    const auto s = static_cast<int64_t>(size);
    const std::string base = Bytes(size, 6);
    const std::string later = Flip(base, 2 * block + 10);
    cases.push_back({"DiffersInALaterBlock", s, {base, later, later, base, later}, {0, 1, 1, 0, 1}});
    // Two contents told apart in the first block, each split again in the second: four
    // classes formed from two groups read side by side.
    const std::string a = base, b = Flip(base, 5), a2 = Flip(a, block + 5), b2 = Flip(b, block + 5);
    cases.push_back({"GroupsSplitAgain", s, {a, b, a2, b2, b2, a2, b, a}, {0, 1, 2, 3, 3, 2, 1, 0}});
  }
  cases.push_back({"Empty", 0, {"", "", "", "x"}, {0, 0, 0, kNone}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SortIntoClasses, ::testing::ValuesIn(SortCases()),
                         [](const ::testing::TestParamInfo<TSortCase>& info) { return info.param.Name; });

// One block is compared with only so many contents: the files of the contents met first
// keep their classes, and those of the contents past them (copies too) have none.
TEST(SortIntoClassesLimit, ContentsPastTheLimitHaveNoClassAndTheOthersKeepTheirs) {
  constexpr unsigned kContents = 40;
  const size_t size = 2 * hv::kReadBlock;
  const std::string base = Bytes(size, 7);
  for (const size_t at : {size_t{0}, hv::kReadBlock + 100}) {
    SCOPED_TRACE("contents told apart at byte " + std::to_string(at));
    std::vector<std::string> files;
    for (int copy = 0; copy < 2; ++copy)
      for (unsigned k = 0; k < kContents; ++k) files.push_back(Flip(base, at, k + 1));
    const std::vector<int32_t> classes = ClassesOf(files, static_cast<int64_t>(size));
    ASSERT_EQ(classes.size(), files.size());
    int32_t kept = 0;
    while (kept < static_cast<int32_t>(kContents) && classes[static_cast<size_t>(kept)] == kept) ++kept;
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, static_cast<int32_t>(kContents));
    std::vector<int32_t> expected;
    for (int copy = 0; copy < 2; ++copy)
      for (int32_t k = 0; k < static_cast<int32_t>(kContents); ++k) expected.push_back(k < kept ? k : hv::kNoClass);
    EXPECT_EQ(classes, expected);
  }
}

}  // namespace
