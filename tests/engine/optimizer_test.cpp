// The optimizer over real trees: whole listings before and after, counts, sizes and the
// notifications of a run. These run on the machine's ordinary file system, which takes
// hard links; compression and size on disk are checked on btrfs in btrfs_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/findfile.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;
using Rows = std::vector<std::string>;

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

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

INSTANTIATE_TEST_SUITE_P(
    Trees, OptimizerListing,
    ::testing::Values(
        TTreeCase{"IdenticalPair", {{"a", kX}, {"b", kX}}, {"a 2 5000 G1", "b 2 5000 G1"}, 1},
        TTreeCase{"Triple", {{"a", kX}, {"b", kX}, {"c", kX}}, {"a 3 5000 G1", "b 3 5000 G1", "c 3 5000 G1"}, 2},
        TTreeCase{"DifferentSize", {{"a", kX}, {"b", kX + "!"}}, {"a 1 5000 G1", "b 1 5001 G2"}, 0},
        TTreeCase{"FirstByte", {{"a", kX}, {"b", Flip(kX, 0)}}, {"a 1 5000 G1", "b 1 5000 G2"}, 0},
        TTreeCase{"MiddleByte", {{"a", kX}, {"b", Flip(kX, 2500)}}, {"a 1 5000 G1", "b 1 5000 G2"}, 0},
        TTreeCase{"LastByte", {{"a", kX}, {"b", Flip(kX, 4999)}}, {"a 1 5000 G1", "b 1 5000 G2"}, 0},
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
                  2},
        TTreeCase{"CopyInSubfolder",
                  {{"a", kX}, {"deep/er/b", kX}},
                  {"a 2 5000 G1", "deep/ dir", "deep/er/ dir", "deep/er/b 2 5000 G1"},
                  1},
        TTreeCase{"CurrentSkippedAtAnyDepth",
                  {{"a", kX}, {"Current/b", kX}, {"s/Current/c", kX}, {"s/current/d", kX}, {"s/Current.x", kX}},
                  {"Current/ dir", "Current/b 1 5000 G1", "a 3 5000 G2", "s/ dir", "s/Current/ dir",
                   "s/Current.x 3 5000 G2", "s/Current/c 1 5000 G3", "s/current/ dir", "s/current/d 3 5000 G2"},
                  2},
        TTreeCase{"FileNamedCurrentIsAFile",
                  {{"a", kX}, {"Current", kX}},
                  {"Current 2 5000 G1", "a 2 5000 G1"},
                  1},
        TTreeCase{"OddNames",
                  {{"with space", kX}, {"new\nline", kX}, {"bad\xff\xfe", kX}, {".hidden", kX}},
                  {".hidden 4 5000 G1", "bad\xff\xfe 4 5000 G1", "new\nline 4 5000 G1", "with space 4 5000 G1"},
                  3}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two 4-byte strings with equal CRC-32: the checksum alone would call them copies.
TEST(Optimizer, EqualChecksumDifferentBytesStaysUnique) {
  // Appending four chosen bytes forces any CRC-32; here they make "BBBB" + patch match.
  TTempTree tree;
  const std::string a = "plane", b = "plank";
  // Find a 4-byte suffix for b that makes its checksum equal to a's by brute force on a
  // small search: the CRC is affine, so a suffix exists for every target.
  auto crc = [](const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : s) {
      c ^= ch;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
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
  ASSERT_EQ(want, 0u);
  std::string suffix = zero;
  for (int bit = 0; bit < 32; ++bit)
    if (chosen >> bit & 1u) suffix[bit / 8] = static_cast<char>(suffix[bit / 8] ^ (1 << (bit % 8)));
  const std::string forgedA = a + zero, forgedB = b + suffix;
  ASSERT_EQ(crc(forgedA), crc(forgedB));
  ASSERT_NE(forgedA, forgedB);
  // A third file of the same size makes the checksum take part in the lookup.
  tree.Write("x", forgedA);
  tree.Write("y", forgedB);
  tree.Write("z", forgedB);
  tree.Write("w", std::string(9, 'w'));
  RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Read("x"), forgedA);
  EXPECT_EQ(tree.Read("y"), forgedB);
  struct stat sx, sy, sz;
  ::stat(tree.Path("x").c_str(), &sx);
  ::stat(tree.Path("y").c_str(), &sy);
  ::stat(tree.Path("z").c_str(), &sz);
  EXPECT_NE(sx.st_ino, sy.st_ino);
  EXPECT_EQ(sy.st_ino, sz.st_ino) << "the forged pair's own copies are still linked";
}

// The name among names that the walk meets first in one folder (the file system's order).
std::string FirstInWalk(const TTempTree& tree, const std::vector<std::string>& names) {
  hv::TFdHandle dir = hv::OpenFolder(tree.Root());
  std::vector<hv::TSearchRec> entries;
  hv::ListFolder(dir.Get(), entries);
  for (const auto& entry : entries)
    for (const auto& name : names)
      if (entry.Name == name) return name;
  return "";
}

ino_t Inode(const TTempTree& tree, const std::string& rel) {
  struct stat st {};
  ::lstat(tree.Path(rel).c_str(), &st);
  return st.st_ino;
}

TEST(Optimizer, ReadOnlyCopiesKeepTheirNameAndContent) {
  TTempTree tree;
  tree.Write(".hidden", kX);
  tree.Write("ro", kX, 0444);
  const std::string first = FirstInWalk(tree, {".hidden", "ro"});
  const ino_t roBefore = Inode(tree, "ro");
  const hvtest::TRunRecord run = RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Read("ro"), kX);
  if (first == "ro") {
    EXPECT_EQ(run.DuplicatesReplaced, 1) << "a read-only first file takes links like any other";
    EXPECT_EQ(Inode(tree, ".hidden"), roBefore);
  } else {
    EXPECT_EQ(run.DuplicatesReplaced, 0) << "a read-only copy is not replaced";
    EXPECT_EQ(Inode(tree, "ro"), roBefore);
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
  struct stat a, d;
  ::stat(tree.Path("a").c_str(), &a);
  ::stat(tree.Path("d").c_str(), &d);
  EXPECT_EQ(run.OriginalSize, a.st_size + d.st_size);
}

TEST(Optimizer, TheChosenFolderIsWalkedEvenWhenNamedCurrent) {
  TTempTree tree;
  tree.Write("Current/a", kX);
  tree.Write("Current/b", kX);
  const hvtest::TRunRecord run = RecordRun(tree.Path("Current/"));
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(run.TotalFileCount, 2);
}

TEST(Optimizer, LinksAndSpecialFilesAreLeftAlone) {
  TTempTree tree;
  tree.Write("a", kX);
  tree.Symlink("a", "link-to-a");
  tree.Symlink(".", "loop");
  tree.Symlink("/nonexistent", "dangling");
  tree.Fifo("pipe");
  const Rows before = tree.Listing();
  const hvtest::TRunRecord run = RecordRun(tree.RunPath(), false, 30);
  EXPECT_EQ(tree.Listing(), before);
  EXPECT_EQ(run.TotalFileCount, 1);
  EXPECT_EQ(run.DuplicatesReplaced, 0);
}

}  // namespace

namespace {

TEST(Optimizer, EveryCopyLinksToTheFirstFileMet) {
  TTempTree tree;
  for (const char* name : {"p", "q", "r", "s"}) tree.Write(name, kX);
  const std::string first = FirstInWalk(tree, {"p", "q", "r", "s"});
  const ino_t firstInode = Inode(tree, first);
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
