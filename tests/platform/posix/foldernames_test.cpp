// Renaming that never replaces, and making a folder that tells an existing name from
// another failure.
#include <gtest/gtest.h>

#include "platform/posix/foldernames.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

TEST(FolderNames, RenameNeverReplacesAnExistingName) {
  TTempTree tree;
  tree.Write("a.sav", "first");
  tree.Write("b.sav", "second");
  tree.MakeFolder("folder");
  // A plain POSIX rename would silently replace b.sav here, so the refusal has to come from
  // RenameNoReplace. The reads below check that both files kept their bytes.
  EXPECT_FALSE(hv::RenameNoReplace(tree.Path("a.sav"), tree.Path("b.sav")));
  EXPECT_FALSE(hv::RenameNoReplace(tree.Path("a.sav"), tree.Path("folder")));
  EXPECT_EQ(tree.Read("a.sav"), "first");
  EXPECT_EQ(tree.Read("b.sav"), "second");

  EXPECT_TRUE(hv::RenameNoReplace(tree.Path("a.sav"), tree.Path("c \xff.sav")));
  EXPECT_EQ(tree.Read("c \xff.sav"), "first");
  // The rename above took a.sav away, so this one fails for want of a source, though d.sav is
  // free.
  EXPECT_FALSE(hv::RenameNoReplace(tree.Path("a.sav"), tree.Path("d.sav")));
}

TEST(FolderNames, CreateFolderTellsAnExistingName) {
  TTempTree tree;
  tree.Write("file.sav", "x");
  EXPECT_EQ(hv::CreateFolder(tree.Path("New Folder")), hv::TMakeFolderResult::Made);
  EXPECT_EQ(hv::CreateFolder(tree.Path("New Folder")), hv::TMakeFolderResult::Exists);
  // A plain file holding the name counts as Exists too, not just a folder.
  EXPECT_EQ(hv::CreateFolder(tree.Path("file.sav")), hv::TMakeFolderResult::Exists);
  // Here the parent is absent, so no name is taken and the answer must be Failed.
  EXPECT_EQ(hv::CreateFolder(tree.Path("missing/New Folder")), hv::TMakeFolderResult::Failed);
}

}  // namespace
