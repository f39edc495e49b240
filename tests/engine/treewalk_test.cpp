// The walk over a folder of more entries than it looks at in one part: every entry once,
// in the listing's order, each part told before its files are visited. (The passes over
// such a folder are in posix/hugefolder_test.cpp: a run over thousands of files takes
// minutes under Wine.)
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/treewalk.h"
#include "platform/findfile.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

constexpr int kFiles = static_cast<int>(hv::kListingPart) + 100;  // two parts

std::vector<std::string> ListedNames(const std::string& path) {
  hv::TDirHandle dir = hv::OpenFolder(path);
  std::vector<hv::TSearchRec> entries;
  EXPECT_TRUE(dir.Valid() && hv::ListFolder(dir.Get(), entries)) << path;
  std::vector<std::string> names;
  for (const hv::TSearchRec& e : entries)
    if (hv::IsWalkedFile(e)) names.push_back(e.Name);
  return names;
}

struct TWalked {
  std::vector<std::string> Visited;      // the files, in the order visited
  std::vector<size_t> PartSizes;         // of the chosen folder's parts
  bool VisitedBeforeItsPart = false;
};

TWalked Walk(const TTempTree& tree) {
  TWalked walked;
  std::vector<const hv::TSearchRec*> told;  // the entries of the parts told so far
  hv::TWalkEvents events;
  events.Listed = [&](const hv::TWalkFolder& folder, const std::vector<hv::TSearchRec>& entries) {
    if (folder.Index != 0) return;
    walked.PartSizes.push_back(entries.size());
    told.clear();
    for (const hv::TSearchRec& e : entries) told.push_back(&e);
  };
  std::atomic<bool> stop{false};
  hv::WalkTree(tree.RunPath(), stop,
               [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
                 if (folder.Index != 0) return;
                 walked.Visited.push_back(file.Name);
                 bool inPart = false;
                 for (const hv::TSearchRec* e : told) inPart = inPart || e == &file;
                 if (!inPart) walked.VisitedBeforeItsPart = true;
               },
               nullptr, &events);
  return walked;
}

TEST(TreeWalk, AFolderOfManyPartsIsVisitedWholeInItsListingsOrder) {
  TTempTree tree;
  for (int i = 0; i < kFiles; ++i) tree.Write("f" + std::to_string(i), "");
  tree.Write("sub/inside", "");
  const TWalked walked = Walk(tree);
  EXPECT_EQ(walked.Visited, ListedNames(tree.Root()));
  EXPECT_FALSE(walked.VisitedBeforeItsPart) << "a file was visited that its part had not been told with";
  ASSERT_EQ(walked.PartSizes.size(), 2u);
  EXPECT_EQ(walked.PartSizes[0], hv::kListingPart);
  // The rest, with "." and "..", and the subfolder.
  EXPECT_EQ(walked.PartSizes[1], static_cast<size_t>(kFiles + 3) - hv::kListingPart);
}

// A temporary name is judged against its folder's whole listing: such a folder comes in
// one part, however large.
TEST(TreeWalk, AFolderHoldingATemporaryNameComesWhole) {
  TTempTree tree;
  for (int i = 0; i < kFiles; ++i) tree.Write("f" + std::to_string(i), "");
  tree.Write(".hvsave-00000000000000aa-1-00000000000000bb.tmp", "left by a killed run");
  const TWalked walked = Walk(tree);
  ASSERT_EQ(walked.PartSizes.size(), 1u);
  EXPECT_EQ(walked.PartSizes[0], static_cast<size_t>(kFiles + 3));
  EXPECT_EQ(walked.Visited, ListedNames(tree.Root()));
}

}  // namespace
