// Folder listings kept from one walk for the next: handed over only while the folder is
// as it was listed, within a bound on memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "engine/measurepass.h"
#include "engine/treelisting.h"
#include "engine/treewalk.h"
#include "platform/findfile.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;

std::vector<hv::TSearchRec> Entries(std::vector<std::string> names) {
  std::vector<hv::TSearchRec> entries(names.size());
  for (size_t i = 0; i < names.size(); ++i) entries[i].Name = names[i];
  return entries;
}

std::vector<std::string> Names(const std::vector<hv::TSearchRec>& entries) {
  std::vector<std::string> names;
  for (const hv::TSearchRec& entry : entries) names.push_back(entry.Name);
  return names;
}

TEST(TreeListing, AListingIsHandedOverOnceAndOnlyToTheFolderAsItWasListed) {
  const hv::TFolderStamp a{{1, 10}, 100}, b{{1, 11}, 100}, c{{1, 12}, 100};
  hv::TTreeListing listing;
  listing.Keep(a, Entries({"x", "y"}));
  listing.Keep(b, Entries({"z"}));
  listing.Keep(a, Entries({"later"}));  // a folder met again keeps its first listing
  EXPECT_EQ(listing.Folders(), 2u);
  std::vector<hv::TSearchRec> entries;
  EXPECT_TRUE(listing.Take(a, entries));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(listing.Take(a, entries)) << "handed over once";
  EXPECT_FALSE(listing.Take(c, entries)) << "never listed";
  hv::TFolderStamp changed = b;
  changed.ModifiedNs = 101;
  EXPECT_FALSE(listing.Take(changed, entries)) << "its entries changed since";
  EXPECT_FALSE(listing.Take(b, entries)) << "a changed folder's listing is dropped";
  EXPECT_EQ(listing.Folders(), 0u);
}

TEST(TreeListing, FoldersBeyondTheBoundAreNotKept) {
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("name" + std::to_string(i));
  hv::TTreeListing listing(10000);
  listing.Keep({{1, 10}, 1}, Entries(many));  // a thousand entries take more than 10,000 bytes
  listing.Keep({{1, 11}, 1}, Entries({"e"}));
  EXPECT_EQ(listing.Folders(), 1u);
  std::vector<hv::TSearchRec> entries;
  EXPECT_FALSE(listing.Take({{1, 10}, 1}, entries));
  EXPECT_TRUE(listing.Take({{1, 11}, 1}, entries));
  hv::TTreeListing none(0);
  none.Keep({{1, 12}, 1}, Entries({"e"}));
  EXPECT_EQ(none.Folders(), 0u);
}

// Every field the walks use comes back as it was listed; "." and ".." are not kept; a
// folder whose entries lie on more than one mount is not kept.
TEST(TreeListing, EntriesComeBackAsTheyWereListed) {
  std::vector<hv::TSearchRec> entries = Entries({".", "..", "a file", "gone", "sub"});
  for (hv::TSearchRec& e : entries) {
    e.Stated = true;
    e.Dev = 7;
    e.MountId = 70;
  }
  hv::TSearchRec& file = entries[2];
  file.Attr = hv::faReadOnly | hv::faHidden;
  file.Size = int64_t{5} << 33;
  file.Ino = 0x123456789ull;
  file.Mode = 0100444;
  file.Uid = 1000;
  file.Gid = 100;
  file.Links = 3;
  file.Blocks = 4096;
  hv::TSearchRec& gone = entries[3];
  gone = hv::TSearchRec{};
  gone.Name = "gone";
  gone.Gone = true;
  gone.Error = 2;
  entries[4].Attr = hv::faDirectory;
  hv::TTreeListing listing;
  listing.Keep({{1, 10}, 1}, entries);
  std::vector<hv::TSearchRec> back;
  ASSERT_TRUE(listing.Take({{1, 10}, 1}, back));
  ASSERT_EQ(Names(back), (std::vector<std::string>{"a file", "gone", "sub"}));
  const auto same = [](const hv::TSearchRec& x, const hv::TSearchRec& y) {
    return x.Name == y.Name && x.Attr == y.Attr && x.Size == y.Size && x.Dev == y.Dev && x.MountId == y.MountId &&
           x.Ino == y.Ino && x.Mode == y.Mode && x.Uid == y.Uid && x.Gid == y.Gid && x.Links == y.Links &&
           x.Blocks == y.Blocks && x.Stated == y.Stated && x.Gone == y.Gone && x.Error == y.Error;
  };
  for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(same(back[i], entries[i + 2])) << back[i].Name;

  entries[4].MountId = 71;
  listing.Keep({{1, 11}, 1}, entries);
  EXPECT_EQ(listing.Folders(), 0u);
}

hv::TFolderStamp StampOf(const std::string& path) {
  hv::TDirHandle dir = hv::OpenFolder(path);
  hv::TFolderStamp stamp;
  EXPECT_TRUE(dir.Valid() && hv::FolderStampOf(dir.Get(), stamp)) << path;
  return stamp;
}

// The measuring pass's listing serves the next walk for the folders unchanged since; a
// folder with a new name is listed again.
TEST(TreeListing, TheNextWalkListsAgainOnlyTheFoldersChangedSince) {
  TTempTree tree;
  tree.Write("a", "1");
  tree.Write("sub/b", "2");
  hv::TTreeListing listing;
  std::atomic<bool> stop{false};
  int32_t files = 0;
  hv::MeasureSizeOnDisk(tree.RunPath(), files, stop, &listing);
  EXPECT_EQ(files, 2);
  EXPECT_EQ(listing.Folders(), 2u);
  // A new name in the chosen folder. Where the clock moves in coarse steps, the name is
  // made again until the folder's stamp shows it.
  const hv::TFolderStamp before = StampOf(tree.Root());
  tree.Write("c", "3");
  while (StampOf(tree.Root()) == before) {
    tree.Remove("c");
    tree.Write("c", "3");
  }
  // A write inside a file changes no listing: the kept one still tells the old size.
  { std::ofstream(tree.Path("sub/b"), std::ios::app) << "grown"; }
  std::vector<std::string> met;
  std::vector<int64_t> sizes;
  hv::WalkTree(
      tree.RunPath(), stop,
      [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
        met.push_back(tree.Relative(*folder.Path + file.Name));
        sizes.push_back(file.Size);
      },
      nullptr, nullptr, hv::TWalkListings{nullptr, &listing});
  std::vector<std::string> sorted = met;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "c", "sub/b"}));
  for (size_t i = 0; i < met.size(); ++i) {
    if (met[i] != "sub/b") continue;
    EXPECT_EQ(sizes[i], 1) << "taken from the kept listing";
  }
  EXPECT_EQ(listing.Folders(), 0u);
}

}  // namespace
