// The optimizer over what only POSIX systems have: owners, groups and permission bits,
// symbolic links anywhere, FIFOs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;
using Rows = std::vector<std::string>;

const std::string kX(5000, 'x');

hvtest::TFileKey Inode(const TTempTree& tree, const std::string& rel) { return tree.Identity(rel); }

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


// Linked, a copy's name would hand the first file's owner and mode to whoever opens it:
// a copy links only to a first file of its owner, group and permission bits, and one
// that has none is the first of its content for them.
TEST(Optimizer, CopiesLinkOnlyToAFirstFileOfTheirOwnerGroupAndMode) {
  TTempTree tree;
  const bool root = ::geteuid() == 0;
  struct TFile {
    const char* Name;
    unsigned Mode;
    uid_t Uid;  // changed only as root
    gid_t Gid;
    int Class;
  };
  std::vector<TFile> files = {{"a", 0644, 0, 0, 1}, {"b", 0644, 0, 0, 1}, {"c", 0600, 0, 0, 2},
                              {"d", 0600, 0, 0, 2}, {"e", 0664, 0, 0, 3}, {"f", 0664, 0, 0, 3}};
  if (root)
    for (TFile file : {TFile{"g", 0644, 1000, 0, 4}, TFile{"h", 0644, 1000, 0, 4}, TFile{"i", 0644, 0, 1000, 5},
                       TFile{"j", 0644, 0, 1000, 5}})
      files.push_back(file);
  for (const TFile& file : files) {
    tree.Write(file.Name, kX, file.Mode);
    if (root) {
      ASSERT_EQ(::chown(tree.Path(file.Name).c_str(), file.Uid, file.Gid), 0);
    }
  }
  const auto run = RecordRun(tree.RunPath());
  const int classes = root ? 5 : 3;
  EXPECT_EQ(run.DuplicatesReplaced, static_cast<int32_t>(files.size()) - classes);
  for (const TFile& x : files)
    for (const TFile& y : files)
      EXPECT_EQ(Inode(tree, x.Name) == Inode(tree, y.Name), x.Class == y.Class) << x.Name << " " << y.Name;
  EXPECT_EQ(static_cast<int>(run.Left.size()), classes - 1);
  for (const auto& [path, reason] : run.Left) EXPECT_EQ(reason, hv::TLeftReason::OwnerDiffers) << path;
  for (const TFile& file : files) {
    struct stat st;
    ::stat(tree.Path(file.Name).c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, file.Mode) << file.Name;
  }
}

TEST(Optimizer, AReadOnlyCopyIsKeptWhateverTheFirstFilesOwnerAndMode) {
  TTempTree tree;
  // In walk order: a first file, a read-only copy of other mode, a copy of a third mode.
  const auto order = hvtest::WalkOrder(tree, "", {"p", "q", "r"});
  tree.Write(order[0], kX, 0644);
  tree.Write(order[1], kX, 0444);
  tree.Write(order[2], kX, 0600);
  const auto listing = tree.Listing();
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(run.DuplicatesReplaced, 0);
  EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                          {tree.RunPath() + order[1], hv::TLeftReason::ReadOnly},
                          {tree.RunPath() + order[2], hv::TLeftReason::OwnerDiffers}}));
}

}  // namespace
