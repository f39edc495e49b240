// The optimizer over real trees: whole listings before and after, counts, sizes and the
// notifications of a run. These run on the machine's ordinary file system, which takes
// hard links; compression and size on disk are checked on btrfs in posix/btrfs_test.cpp (and on
// NTFS in win32/ntfs_test.cpp). What only POSIX systems have (owners, modes, FIFOs) is in
// posix/optimizer_posix_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foldercache.h"
#include "platform/findfile.h"
#include "tests/support/recordingrun.h"
#include "tests/support/systemnames.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;
using Rows = std::vector<std::string>;

using hvtest::Bytes;

std::string Flip(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x5A);
  return s;
}

struct TTreeCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Files;
  Rows Expected;
  int32_t Replaced;
};

class OptimizerListing : public ::testing::TestWithParam<TTreeCase> {};

TEST_P(OptimizerListing, LinksCopiesAndLeavesTheRest) {
  const TTreeCase& c = GetParam();
  TTempTree tree;
  for (const auto& [rel, bytes] : c.Files) tree.Write(rel, bytes);
  const auto before = tree.Contents();
  const hvtest::TRunRecord run = RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Listing(), c.Expected);
  EXPECT_EQ(tree.Contents(), before) << "every name keeps its content";
  EXPECT_EQ(run.DuplicatesReplaced, c.Replaced);
  EXPECT_EQ(run.Completions, 1);
}

const std::string kX = Bytes(5000, 1);
const std::string kBlock = Bytes(4096, 2);

// Every name this system allows that a careless program would trip over, all copies.
TTreeCase OddNamesCase(const std::string& x) {
  TTreeCase c{"OddNames", {}, {}, 0};
  const std::vector<std::string> names = hvtest::AwkwardNames();
  for (const std::string& name : names) c.Files.emplace_back(name, x);
  const std::string links = std::to_string(names.size()), size = std::to_string(x.size());
  for (const std::string& name : names) c.Expected.push_back(name + " " + links + " " + size + " G1");
  std::sort(c.Expected.begin(), c.Expected.end());
  c.Replaced = static_cast<int32_t>(names.size()) - 1;
  return c;
}

// The cases whose files are of one size n, which is run below and above the largest
// size compared in memory, and at it.
std::vector<TTreeCase> SizedCases(size_t n) {
  const std::string x = Bytes(n, 1), N = std::to_string(n), N1 = std::to_string(n + 1);
  return {
      TTreeCase{"IdenticalPair", {{"a", x}, {"b", x}}, {"a 2 " + N + " G1", "b 2 " + N + " G1"}, 1},
      TTreeCase{"Triple", {{"a", x}, {"b", x}, {"c", x}}, {"a 3 " + N + " G1", "b 3 " + N + " G1", "c 3 " + N + " G1"}, 2},
      TTreeCase{"DifferentSize", {{"a", x}, {"b", x + "!"}}, {"a 1 " + N + " G1", "b 1 " + N1 + " G2"}, 0},
      TTreeCase{"FirstByte", {{"a", x}, {"b", Flip(x, 0)}}, {"a 1 " + N + " G1", "b 1 " + N + " G2"}, 0},
      TTreeCase{"MiddleByte", {{"a", x}, {"b", Flip(x, n / 2)}}, {"a 1 " + N + " G1", "b 1 " + N + " G2"}, 0},
      TTreeCase{"LastByte", {{"a", x}, {"b", Flip(x, n - 1)}}, {"a 1 " + N + " G1", "b 1 " + N + " G2"}, 0},
      TTreeCase{"CopyInSubfolder",
                  {{"a", x}, {"deep/er/b", x}},
                  {"a 2 " + N + " G1", "deep/ dir", "deep/er/ dir", "deep/er/b 2 " + N + " G1"},
                  1},
      // "current" in a folder of its own: on Windows it would be the same folder as "Current".
      TTreeCase{"CurrentSkippedAtAnyDepth",
                  {{"a", x}, {"Current/b", x}, {"s/Current/c", x}, {"t/current/d", x}, {"s/Current.x", x}},
                  {"Current/ dir", "Current/b 1 " + N + " G1", "a 3 " + N + " G2", "s/ dir", "s/Current/ dir",
                   "s/Current.x 3 " + N + " G2", "s/Current/c 1 " + N + " G3", "t/ dir", "t/current/ dir",
                   "t/current/d 3 " + N + " G2"},
                  2},
      TTreeCase{"FileNamedCurrentIsAFile",
                  {{"a", x}, {"Current", x}},
                  {"Current 2 " + N + " G1", "a 2 " + N + " G1"},
                  1},
      OddNamesCase(x),
  };
}

auto CaseName = [](const auto& info) { return std::string(info.param.Name); };

INSTANTIATE_TEST_SUITE_P(Small, OptimizerListing, ::testing::ValuesIn(SizedCases(5000)), CaseName);
INSTANTIATE_TEST_SUITE_P(LargestSmall, OptimizerListing, ::testing::ValuesIn(SizedCases(16 * 1024)), CaseName);
INSTANTIATE_TEST_SUITE_P(SmallestLarge, OptimizerListing, ::testing::ValuesIn(SizedCases(16 * 1024 + 1)), CaseName);
INSTANTIATE_TEST_SUITE_P(Large, OptimizerListing, ::testing::ValuesIn(SizedCases(20000)), CaseName);

INSTANTIATE_TEST_SUITE_P(
    Trees, OptimizerListing,
    ::testing::Values(
        TTreeCase{"BlockMinusOne",
                  {{"a", kBlock.substr(1)}, {"b", kBlock.substr(1)}},
                  {"a 2 4095 G1", "b 2 4095 G1"},
                  1},
        TTreeCase{"BlockPlusOne",
                  {{"a", kBlock + "x"}, {"b", kBlock + "x"}, {"c", kBlock}},
                  {"a 2 4097 G1", "b 2 4097 G1", "c 1 4096 G2"},
                  1},
        TTreeCase{"ReadBlockBoundary",
                  {{"a", Bytes(65536, 3)}, {"b", Bytes(65536, 3)}, {"c", Flip(Bytes(65537, 3), 65536)},
                   {"d", Bytes(65537, 3)}},
                  {"a 2 65536 G1", "b 2 65536 G1", "c 1 65537 G2", "d 1 65537 G3"},
                  1},
        TTreeCase{"EmptyFilesShareOneContent",
                  {{"e1", ""}, {"sub/e2", ""}, {"e3", ""}},
                  {"e1 3 0 G1", "e3 3 0 G1", "sub/ dir", "sub/e2 3 0 G1"},
                  2}),
    CaseName);

uint32_t Crc(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char ch : s) {
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// a + four zero bytes, and b + four bytes chosen so that both have the same CRC-32:
// appending four chosen bytes forces any CRC-32 (empty strings when no solution).
std::pair<std::string, std::string> ForgedCrcPair(const std::string& a, const std::string& b) {
  auto crc = Crc;
  // Solve by linearity: crc(b + s) for s over the 32 unit vectors spans the space.
  const std::string zero(4, '\0');
  const uint32_t target = crc(a + zero);
  const uint32_t base = crc(b + zero);
  std::vector<uint32_t> basis(32);
  for (int bit = 0; bit < 32; ++bit) {
    std::string s = zero;
    s[bit / 8] = static_cast<char>(1 << (bit % 8));
    basis[bit] = crc(b + s) ^ base;
  }
  // Gaussian elimination over GF(2): find a combination of basis vectors equal to diff.
  uint32_t want = target ^ base;
  std::vector<uint32_t> rows = basis;
  std::vector<uint32_t> masks(32);
  for (int i = 0; i < 32; ++i) masks[i] = 1u << i;
  uint32_t chosen = 0;
  for (int bit = 31, row = 0; bit >= 0 && row < 32; --bit) {
    int pivot = -1;
    for (int r = row; r < 32; ++r)
      if (rows[r] >> bit & 1u) pivot = r;
    if (pivot < 0) continue;
    std::swap(rows[row], rows[pivot]);
    std::swap(masks[row], masks[pivot]);
    for (int r = 0; r < 32; ++r)
      if (r != row && (rows[r] >> bit & 1u)) {
        rows[r] ^= rows[row];
        masks[r] ^= masks[row];
      }
    if (want >> bit & 1u) {
      want ^= rows[row];
      chosen ^= masks[row];
    }
    ++row;
  }
  if (want != 0) return {};
  std::string suffix = zero;
  for (int bit = 0; bit < 32; ++bit)
    if (chosen >> bit & 1u) suffix[bit / 8] = static_cast<char>(suffix[bit / 8] ^ (1 << (bit % 8)));
  const std::string forgedA = a + zero, forgedB = b + suffix;
  return {forgedA, forgedB};
}

// Two 9-byte strings with equal CRC-32: the checksum alone would call them copies.
TEST(Optimizer, EqualChecksumDifferentBytesStaysUnique) {
  TTempTree tree;
  const auto [forgedA, forgedB] = ForgedCrcPair("plane", "plank");
  ASSERT_EQ(Crc(forgedA), Crc(forgedB));
  ASSERT_NE(forgedA, forgedB);
  // A third file of the same size makes the checksum take part in the lookup.
  tree.Write("x", forgedA);
  tree.Write("y", forgedB);
  tree.Write("z", forgedB);
  tree.Write("w", std::string(9, 'w'));
  RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Read("x"), forgedA);
  EXPECT_EQ(tree.Read("y"), forgedB);
  EXPECT_NE(tree.Identity("x"), tree.Identity("y"));
  EXPECT_EQ(tree.Identity("y"), tree.Identity("z")) << "the forged pair's own copies are still linked";
}

// The name among names that the walk meets first in one folder (the file system's order).
std::string FirstInWalk(const TTempTree& tree, const std::vector<std::string>& names) {
  hv::TDirHandle dir = hv::OpenFolder(tree.Root());
  std::vector<hv::TSearchRec> entries;
  hv::ListFolder(dir.Get(), entries);
  for (const auto& entry : entries)
    for (const auto& name : names)
      if (entry.Name == name) return name;
  return "";
}

hvtest::TFileKey Inode(const TTempTree& tree, const std::string& rel) { return tree.Identity(rel); }

// A read-only name keeps its name and content whether it is met first or as a copy: as a
// copy it is kept; as the first file it differs from the writable copy in mode (on Windows
// in its read-only attribute), so the copy is not made a further name of it either.
TEST(Optimizer, ReadOnlyFilesKeepTheirNameAndContent) {
  for (const bool readOnlyFirst : {false, true}) {
    SCOPED_TRACE(readOnlyFirst ? "read-only file first" : "read-only file second");
    TTempTree tree;
    const auto order = hvtest::WalkOrder(tree, "", {"p", "q"});
    const std::string readOnly = order[readOnlyFirst ? 0 : 1], writable = order[readOnlyFirst ? 1 : 0];
    tree.Write(writable, kX);
    tree.Write(readOnly, kX, 0444);
    const auto listing = tree.Listing();
    const hvtest::TRunRecord run = RecordRun(tree.RunPath());
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(tree.Read(readOnly), kX);
    EXPECT_EQ(run.DuplicatesReplaced, 0);
    EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                            {tree.RunPath() + order[1],
                             readOnlyFirst ? hv::TLeftReason::OwnerDiffers : hv::TLeftReason::ReadOnly}}));
  }
}

TEST(Optimizer, RunReportsCountsSizesAndProgress) {
  TTempTree tree;
  tree.Write("a", kX);
  tree.Write("b", kX);
  tree.Write("c", Bytes(300, 4));
  tree.Write("Current/d", kX);
  const hvtest::TRunRecord run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.TotalFileCount, 3);
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(run.Completions, 1);
  EXPECT_GT(run.OriginalSize, run.FinalSize);
  EXPECT_EQ(run.Progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(Optimizer, ProgressInStepsTellsTheFirstFileEachNewStepAndTheLast) {
  TTempTree tree;
  for (int i = 0; i < 10; ++i) tree.Write("slot" + std::to_string(i), i % 2 ? kX : Bytes(300, i));
  const hvtest::TRunRecord run = hvtest::RecordRunInSteps(tree.RunPath(), 4);
  EXPECT_EQ(run.Progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 10}, {3, 10}, {5, 10}, {8, 10}, {10, 10}}));
  EXPECT_EQ(run.DuplicatesReplaced, 4);
  EXPECT_EQ(run.Completions, 1);
}

TEST(Optimizer, EmptyFolderCompletesOnceWithoutProgress) {
  TTempTree tree;
  const hvtest::TRunRecord run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.OriginalSize, 0);
  EXPECT_EQ(run.FinalSize, 0);
  EXPECT_EQ(run.TotalFileCount, 0);
  EXPECT_EQ(run.DuplicatesReplaced, 0);
  EXPECT_TRUE(run.Progress.empty());
  EXPECT_EQ(run.Completions, 1);
}

TEST(Optimizer, SecondRunCountsLinksAgainAndChangesNothing) {
  TTempTree tree;
  tree.Write("a", kX);
  tree.Write("b", kX);
  tree.Write("s/c", kX);
  const hvtest::TRunRecord first = RecordRun(tree.RunPath());
  const Rows listing = tree.Listing();
  const hvtest::TRunRecord second = RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(second.DuplicatesReplaced, 2);
  EXPECT_EQ(second.OriginalSize, first.FinalSize);
  EXPECT_EQ(second.FinalSize, first.FinalSize);
}

TEST(Optimizer, LinksOfOneFileAreMeasuredOnce) {
  TTempTree tree;
  tree.Write("a", Bytes(20000, 5));
  tree.HardLink("a", "b");
  tree.HardLink("a", "s/c");
  tree.Write("d", Bytes(10000, 6));
  const hvtest::TRunRecord run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.TotalFileCount, 4);
  EXPECT_EQ(run.OriginalSize, tree.Size("a") + tree.Size("d"));
}

TEST(Optimizer, CopiesBeyondTheShortPathLimitAreFound) {
  TTempTree tree;
  std::string deep;  // 300 characters of folders: beyond Windows' plain 260
  for (int i = 0; i < 12; ++i) deep += std::string(24, static_cast<char>('a' + i)) + "/";
  tree.Write("a", kX);
  tree.Write(deep + "b", kX);
  const hvtest::TRunRecord run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(run.TotalFileCount, 2);
  EXPECT_EQ(Inode(tree, "a"), Inode(tree, deep + "b"));
  EXPECT_EQ(tree.Read(deep + "b"), kX);
}

TEST(Optimizer, TheChosenFolderIsWalkedEvenWhenNamedCurrent) {
  TTempTree tree;
  tree.Write("Current/a", kX);
  tree.Write("Current/b", kX);
  const hvtest::TRunRecord run = RecordRun(tree.Path("Current/"));
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(run.TotalFileCount, 2);
}

}  // namespace

namespace {

TEST(Optimizer, EveryCopyLinksToTheFirstFileMet) {
  TTempTree tree;
  for (const char* name : {"p", "q", "r", "s"}) tree.Write(name, kX);
  const std::string first = FirstInWalk(tree, {"p", "q", "r", "s"});
  const hvtest::TFileKey firstInode = Inode(tree, first);
  RecordRun(tree.RunPath());
  for (const char* name : {"p", "q", "r", "s"}) EXPECT_EQ(Inode(tree, name), firstInode) << name;
}

}  // namespace

namespace {

// Few contents of one size are compared directly, many through their checksums: both
// ways must find exactly the true copies.
TEST(Optimizer, ManyContentsOfOneSizeFindTheirCopies) {
  for (const int contents : {3, 12}) {
    SCOPED_TRACE(contents);
    TTempTree tree;
    const std::string base = Bytes(20000, 7);
    for (int i = 0; i < contents; ++i) tree.Write("c" + std::to_string(i), Flip(base, 10000 + i));
    tree.Write("k1", Flip(base, 10001));
    tree.Write("k2", Flip(base, 10002));
    tree.Write("k2b", Flip(base, 10002));
    const auto run = RecordRun(tree.RunPath());
    EXPECT_EQ(run.DuplicatesReplaced, 3);
    EXPECT_EQ(Inode(tree, "k1"), Inode(tree, "c1"));
    EXPECT_EQ(Inode(tree, "k2"), Inode(tree, "c2"));
    EXPECT_EQ(Inode(tree, "k2b"), Inode(tree, "c2"));
    EXPECT_NE(Inode(tree, "c0"), Inode(tree, "c1"));
    EXPECT_EQ(tree.Read("k1"), Flip(base, 10001));
  }
}

}  // namespace

namespace {

// Above the size compared in memory, and among more contents of its size than are
// compared directly, the checksum picks the candidates: the forged pair must still be
// told apart by its bytes.
TEST(Optimizer, EqualChecksumAmongManyLargeContentsStaysUnique) {
  constexpr size_t kSize = 20000;
  const std::string base = Bytes(kSize - 4, 8);
  const auto [forgedA, forgedB] = ForgedCrcPair(base, Flip(base, 9000));
  ASSERT_EQ(Crc(forgedA), Crc(forgedB));
  ASSERT_EQ(forgedA.size(), kSize);
  TTempTree tree;
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("decoy" + std::to_string(i));
  for (const char* name : {"x", "y", "z"}) names.push_back(name);
  // The decoys first in the walk, then the forged pair and a copy of its second half.
  const auto order = hvtest::WalkOrder(tree, "", names);
  std::vector<std::string> decoys, forged;
  for (const std::string& name : order) (decoys.size() < 9 ? decoys : forged).push_back(name);
  for (size_t i = 0; i < decoys.size(); ++i) tree.Write(decoys[i], Flip(Bytes(kSize, 8), 100 + i));
  tree.Write(forged[0], forgedA);
  tree.Write(forged[1], forgedB);
  tree.Write(forged[2], forgedB);
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_NE(Inode(tree, forged[0]), Inode(tree, forged[1]));
  EXPECT_EQ(Inode(tree, forged[1]), Inode(tree, forged[2]));
  EXPECT_EQ(tree.Read(forged[0]), forgedA);
  EXPECT_EQ(tree.Read(forged[2]), forgedB);
}

// Writes the firsts into one folder and the copies into another that the walk meets later.
std::pair<std::string, std::string> FirstsAndCopiesFolders(TTempTree& tree) {
  const auto order = hvtest::WalkOrder(tree, "", {"p", "q"});
  for (const std::string& name : order) tree.Remove(name);
  return {order[0], order[1]};
}

TEST(Optimizer, MoreSmallContentsThanAreHeldInMemoryFindTheirCopies) {
  TTempTree tree;
  const auto [firsts, copies] = FirstsAndCopiesFolders(tree);
  // 160 contents of 16 KiB: more than the 2 MiB of small contents held in memory.
  constexpr int kContents = 160;
  for (int i = 0; i < kContents; ++i) tree.Write(firsts + "/f" + std::to_string(i), Bytes(16 * 1024, 100 + i));
  for (int i = 0; i < kContents; ++i) tree.Write(copies + "/c" + std::to_string(i), Bytes(16 * 1024, 100 + i));
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, kContents);
  for (int i = 0; i < kContents; i += 7)
    EXPECT_EQ(Inode(tree, firsts + "/f" + std::to_string(i)), Inode(tree, copies + "/c" + std::to_string(i)));
}

TEST(Optimizer, FirstFilesInMoreFoldersThanAreKeptOpenFindTheirCopies) {
  TTempTree tree;
  const auto [firsts, copies] = FirstsAndCopiesFolders(tree);
  constexpr int kFolders = static_cast<int>(hv::kFoldersKeptOpen) + 100;  // more than are kept open
  for (int i = 0; i < kFolders; ++i) {
    tree.Write(firsts + "/d" + std::to_string(i) + "/f", Bytes(3000, 300 + i));
    tree.Write(copies + "/c" + std::to_string(i), Bytes(3000, 300 + i));
  }
  // And back again to the first folders, after they left the cache.
  int again = 0;
  for (int i = 0; i < kFolders; i += 10, ++again) tree.Write(copies + "/again" + std::to_string(i), Bytes(3000, 300 + i));
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, kFolders + again);
  EXPECT_EQ(Inode(tree, firsts + "/d0/f"), Inode(tree, copies + "/again0"));
}

}  // namespace
