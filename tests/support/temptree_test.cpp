// The temporary tree the other tests stand on: its listing must tell links, sizes and
// files apart exactly as the file system does, on every system.
#include "tests/support/temptree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using hvtest::TTempTree;
using Rows = std::vector<std::string>;

TEST(TempTree, ListingShowsFoldersLinksSizesAndFileGroups) {
  TTempTree tree;
  tree.Write("a", "hello");
  tree.HardLink("a", "s/b");
  tree.Write("c", "abc");
  tree.MakeFolder("empty/inner");
  // A row is the name, the number of links, the size and the group of names for one file. Groups
  // are numbered as they turn up in the sorted rows: "a" opens G1, "c" opens G2, and "s/b" comes
  // back to G1 as the other name of "a".
  EXPECT_EQ(tree.Listing(), (Rows{"a 2 5 G1", "c 1 3 G2", "empty/ dir", "empty/inner/ dir", "s/ dir", "s/b 2 5 G1"}));
  EXPECT_EQ(tree.Identity("a"), tree.Identity("s/b"));
  EXPECT_NE(tree.Identity("a"), tree.Identity("c"));
  // A failed lookup can give the default key, so this keeps the equality above from holding
  // between two failures.
  EXPECT_NE(tree.Identity("a"), hvtest::TFileKey{});
  EXPECT_EQ(tree.Links("s/b"), 2u);
  EXPECT_EQ(tree.Size("c"), 3);
  EXPECT_EQ(tree.Size("missing"), -1);
  EXPECT_EQ(tree.Links("missing"), 0u);
  EXPECT_EQ(tree.Relative(tree.Path("s/b")), "s/b");
  EXPECT_EQ(tree.Relative(tree.RunPath() + "s"), "s");
}

TEST(TempTree, WritingALinkMakesAFileOfItsOwn) {
  TTempTree tree;
  tree.Write("a", "first");
  tree.HardLink("a", "b");
  // The write must replace the name "b" and not the shared file: "a" keeps its 5 bytes, and its
  // link count falls from 2 to 1.
  tree.Write("b", "second");
  EXPECT_EQ(tree.Listing(), (Rows{"a 1 5 G1", "b 1 6 G2"}));
  EXPECT_EQ(tree.Read("a"), "first");
  EXPECT_EQ(tree.Read("b"), "second");
}

TEST(TempTree, ContentsHoldEveryFilesBytesAndReadOnlyFilesGoWithTheTree) {
  TTempTree outer;
  {
    // The inner tree's folder lies in the outer tree, so once its destructor has run, the outer
    // listing shows whatever it left behind.
    TTempTree tree(outer.Root());
    const std::string large(200000, 'x');
    tree.Write("ro", "kept", 0444);
    // The second write meets a file that is already read-only and still has to replace it.
    tree.Write("ro", "rewritten", 0444);
    tree.Write("deep/large", large);
    tree.Write("deep/empty", "");
    EXPECT_EQ(tree.Contents(),
              (std::vector<std::pair<std::string, std::string>>{{"deep/empty", ""}, {"deep/large", large}, {"ro", "rewritten"}}));
  }
  EXPECT_EQ(outer.Listing(), Rows{}) << "the inner tree is gone";
}

TEST(TempTree, NamesOutsideAsciiAndMovesOut) {
  TTempTree tree, other;
  const std::string name = "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96 \xc3\xa9t\xc3\xa9";  // "セーブ été"
  tree.Write("slot/" + name, "save");
  EXPECT_EQ(tree.Listing(), (Rows{"slot/ dir", "slot/" + name + " 1 4 G1"}));
  tree.MoveOut("slot", other.Path("moved"));
  EXPECT_EQ(tree.Listing(), Rows{});
  EXPECT_EQ(other.Read("moved/" + name), "save");
  // Remove takes the file and leaves its folder, hence the one row below.
  other.Remove("moved/" + name);
  EXPECT_EQ(other.Listing(), Rows{"moved/ dir"});
}

TEST(TempTree, WalkOrderIsAnOrderOfTheGivenNames) {
  TTempTree tree;
  std::vector<std::string> names = {"p", "q", "r", "s"};
  std::vector<std::string> order = hvtest::WalkOrder(tree, "sub", names);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, names);
}

TEST(TempTree, SymbolicLinksAreListedWithTheirTargets) {
  TTempTree tree;
  tree.Write("a", "x");
  tree.MakeFolder("f");
  if (!tree.Symlink("a", "to-a")) GTEST_SKIP() << "the system makes no symbolic links here";
  ASSERT_TRUE(tree.Symlink("f", "to-f"));
  EXPECT_EQ(tree.Listing(), (Rows{"a 1 1 G1", "f/ dir", "to-a -> a", "to-f -> f"}));
  // Contents leaves links out; following "to-a" would give "x" twice.
  EXPECT_EQ(tree.Contents(), (std::vector<std::pair<std::string, std::string>>{{"a", "x"}}));
}

}  // namespace
