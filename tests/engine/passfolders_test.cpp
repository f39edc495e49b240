// The replacement pass's folders: opened again from the chosen folder, and a folder moved
// out of the tree told once and left alone from then on, with all below it.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "engine/passfolders.h"
#include "engine/treewalk.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

TEST(PassFolders, AFolderMovedOutIsToldOnceAndLeftAloneWithAllBelowIt) {
  TTempTree tree, elsewhere;
  tree.Write("kept/f", "1");
  tree.Write("moved/f", "2");
  tree.Write("moved/deep/f", "3");
  std::vector<std::string> told;
  hv::TPassFolders folders([&](const std::string& path) { told.push_back(tree.Relative(path)); });
  std::map<std::string, uint32_t> indexOf;  // by relative path of the folder, with "/" at its end
  std::atomic<bool> stop{false};
  hv::WalkTree(
      tree.RunPath(), stop,
      [&](const hv::TWalkFolder& folder, const hv::TSearchRec&) {
        indexOf[tree.Relative(*folder.Path)] = folder.Index;
      },
      &folders.Table());
  ASSERT_EQ(indexOf.size(), 3u);
  const uint32_t kept = indexOf.at("kept/"), moved = indexOf.at("moved/"), deep = indexOf.at("moved/deep/");
  EXPECT_EQ(tree.Relative(folders.PathOf(deep)), "moved/deep/");
  for (const uint32_t index : {0u, kept, moved, deep}) {
    EXPECT_TRUE(folders.StillInTree(index)) << index;
    EXPECT_NE(folders.Open(index), nullptr) << index;
  }

  tree.MoveOut("moved", elsewhere.Path("moved"));
  EXPECT_FALSE(folders.StillInTree(moved));
  EXPECT_TRUE(folders.MovedOut(moved));
  EXPECT_TRUE(folders.MovedOut(deep)) << "below a folder moved out";
  EXPECT_FALSE(folders.StillInTree(deep));
  EXPECT_FALSE(folders.MovedOut(kept));
  EXPECT_TRUE(folders.StillInTree(kept));
  EXPECT_NE(folders.Open(kept), nullptr);
  EXPECT_TRUE(folders.StillInTree(0));
  // Only the folder seen gone is told, once; what lies below it is not told again.
  EXPECT_FALSE(folders.StillInTree(moved));
  EXPECT_EQ(told, (std::vector<std::string>{"moved/"}));
}

}  // namespace
