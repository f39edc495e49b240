// The folder listing of the folder dialog: every name but "." and "..", hidden ones too,
// each with what it leads to, a symbolic link followed.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/posix/dirstream.h"
#include "tests/support/temptree.h"

namespace {

using hv::TEntryType;
using hvtest::TTempTree;

TEST(DirStream, ListsEveryNameWithWhatItLeadsTo) {
  TTempTree tree;
  tree.MakeFolder("folder");
  tree.MakeFolder(".hidden");
  tree.Write("file.sav", "x");
  // The byte \xff is never valid in UTF-8, so this entry passes only if the listing hands names
  // back as raw bytes, neither dropped nor converted.
  tree.Write("name \xff with bytes", "y");
  tree.Fifo("fifo");
  ASSERT_TRUE(tree.Symlink("folder", "link to folder"));
  ASSERT_TRUE(tree.Symlink("file.sav", "link to file"));
  ASSERT_TRUE(tree.Symlink("missing", "dangling"));
  // Folders are read in no fixed order, so the names are gathered in a map and compared whole. A
  // "." or ".." that slipped through would be an extra key and fail the comparison.
  const std::map<std::string, TEntryType> expected = {
      {"folder", TEntryType::Folder},         {".hidden", TEntryType::Folder},
      {"file.sav", TEntryType::File},         {"name \xff with bytes", TEntryType::File},
      {"fifo", TEntryType::Other},            {"link to folder", TEntryType::Folder},
      {"link to file", TEntryType::File},     {"dangling", TEntryType::Other},
  };

  hv::TDirStream dir(tree.Root());
  ASSERT_TRUE(dir.Valid());
  std::map<std::string, TEntryType> listed;
  std::string name;
  while (dir.Next(name)) EXPECT_TRUE(listed.emplace(name, dir.Type()).second) << name;
  EXPECT_EQ(listed, expected);

  // Asking by path must give the same type as the stream did, down to "dangling", which has no
  // target and so counts as Other.
  for (const auto& [entry, type] : expected) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(hv::EntryTypeOf(tree.Path(entry)), type);
  }
}

TEST(DirStream, FolderThatCannotBeOpenedListsNothing) {
  TTempTree tree;
  tree.Write("file.sav", "x");
  // One path names nothing, the other a plain file: neither opens as a folder, and the stream must
  // stay usable, ending at once with the type Other.
  for (const std::string& path : {tree.Path("missing"), tree.Path("file.sav")}) {
    SCOPED_TRACE(path);
    hv::TDirStream dir(path);
    EXPECT_FALSE(dir.Valid());
    std::string name;
    EXPECT_FALSE(dir.Next(name));
    EXPECT_EQ(dir.Type(), TEntryType::Other);
  }
  EXPECT_EQ(hv::EntryTypeOf(tree.Path("missing")), TEntryType::Other);
}

TEST(DirStream, MovedStreamKeepsReading) {
  TTempTree tree;
  tree.MakeFolder("only");
  hv::TDirStream from(tree.Root());
  hv::TDirStream to(std::move(from));
  // The open folder now belongs to the new stream alone; the old one must report itself invalid.
  EXPECT_FALSE(from.Valid());
  std::string name;
  ASSERT_TRUE(to.Next(name));
  EXPECT_EQ(name, "only");
  EXPECT_EQ(to.Type(), TEntryType::Folder);
  // "only" is the single entry, so the second call meets the end, with "." and ".." passed over.
  EXPECT_FALSE(to.Next(name));
}

}  // namespace
