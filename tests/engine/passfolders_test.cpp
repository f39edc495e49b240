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

struct TWatchCase {
  const char* Name;
  const char* Moved;  // what goes, once every folder was found in the tree
  bool Back;          // ... and comes back to where it was
  bool Removed;
};

class PassFoldersWatched : public ::testing::TestWithParam<TWatchCase> {};

// The folders are watched as the walk enters them and found in the tree once; a folder
// that goes after that, or a folder above it, is not taken as still there.
TEST_P(PassFoldersWatched, AFolderThatWentAfterItWasFoundIsLookedUpAgain) {
  const TWatchCase& c = GetParam();
  TTempTree tree, elsewhere;
  tree.Write("kept/f", "1");
  tree.Write("slot/save/deep/f", "2");
  hv::TPassFolders folders([](const std::string&) {});
  std::map<std::string, uint32_t> indexOf;
  std::atomic<bool> stop{false};
  hv::TWalkEvents events;
  events.Listed = [&](const hv::TWalkFolder& folder, const std::vector<hv::TSearchRec>&) {
    indexOf[tree.Relative(*folder.Path)] = folder.Index;
    folders.Entered(folder);
  };
  hv::WalkTree(tree.RunPath(), stop, [](const hv::TWalkFolder&, const hv::TSearchRec&) {}, &folders.Table(),
               &events);
  const uint32_t kept = indexOf.at("kept/"), deep = indexOf.at("slot/save/deep/");
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(folders.StillInTree(deep));
    EXPECT_TRUE(folders.StillInTree(kept));
  }

  if (c.Removed)
    hvtest::RemoveTree(tree.Path(c.Moved));
  else
    tree.MoveOut(c.Moved, elsewhere.Path("away"));
  if (c.Back) elsewhere.MoveOut("away", tree.Path(c.Moved));
  // As a replacement asks: the copy's folder, then at once the first file's.
  EXPECT_TRUE(folders.StillInTree(kept));
  EXPECT_EQ(folders.StillInTree(deep, true), c.Back);
  EXPECT_EQ(folders.MovedOut(deep), !c.Back);
  EXPECT_EQ(folders.StillInTree(deep), c.Back);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassFoldersWatched,
                         ::testing::Values(TWatchCase{"ItselfMovedOut", "slot/save/deep", false, false},
                                           TWatchCase{"TheFolderAboveMovedOut", "slot/save", false, false},
                                           TWatchCase{"TheTopFolderMovedOut", "slot", false, false},
                                           TWatchCase{"TheFolderAboveRemoved", "slot/save", false, true},
                                           TWatchCase{"MovedAwayAndBack", "slot", true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
