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
  for (size_t i = 0; i < names.size(); ++i) {
    entries[i].Name = names[i];
    entries[i].Stated = true;
  }
  return entries;
}

hv::TFolderListing Packed(const std::vector<hv::TSearchRec>& entries) {
  hv::TFolderListing listing;
  for (const hv::TSearchRec& entry : entries) listing.Add(entry);
  return listing;
}

std::vector<hv::TSearchRec> Read(const hv::TFolderListing& listing) {
  std::vector<hv::TSearchRec> entries;
  hv::TFolderListing::TReader reader(listing);
  hv::TSearchRec entry;
  while (reader.Next(entry)) entries.push_back(entry);
  return entries;
}

std::vector<std::string> Names(const std::vector<hv::TSearchRec>& entries) {
  std::vector<std::string> names;
  for (const hv::TSearchRec& entry : entries) names.push_back(entry.Name);
  return names;
}

// Keeps the stated entries as a walk does: room first, then the listing.
void Keep(hv::TTreeListing& kept, const hv::TFolderStamp& stamp, const std::vector<hv::TSearchRec>& entries) {
  size_t bytes = 0;
  for (const hv::TSearchRec& entry : entries) bytes += entry.Name.size() + 1;
  const size_t reserved = kept.Reserve(stamp, entries.size(), bytes);
  if (reserved != 0) kept.Keep(stamp, Packed(entries), reserved);
}

TEST(TreeListing, AListingIsHandedOverOnceAndOnlyToTheFolderAsItWasListed) {
  const hv::TFolderStamp a{{1, 10}, 100}, b{{1, 11}, 100}, c{{1, 12}, 100};
  hv::TTreeListing listing;
  Keep(listing, a, Entries({"x", "y"}));
  Keep(listing, b, Entries({"z"}));
  Keep(listing, a, Entries({"later"}));  // a folder met again keeps its first listing
  EXPECT_EQ(listing.Folders(), 2u);
  hv::TFolderListing entries;
  EXPECT_TRUE(listing.Take(a, entries));
  EXPECT_EQ(Names(Read(entries)), (std::vector<std::string>{"x", "y"}));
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
  Keep(listing, {{1, 10}, 1}, Entries(many));  // a thousand entries take more than 10,000 bytes
  Keep(listing, {{1, 11}, 1}, Entries({"e"}));
  EXPECT_EQ(listing.Folders(), 1u);
  hv::TFolderListing entries;
  EXPECT_FALSE(listing.Take({{1, 10}, 1}, entries));
  EXPECT_TRUE(listing.Take({{1, 11}, 1}, entries));
  hv::TTreeListing none(0);
  Keep(none, {{1, 12}, 1}, Entries({"e"}));
  EXPECT_EQ(none.Folders(), 0u);
  // Room reserved and given back, as by a walk that stopped inside the folder.
  hv::TTreeListing some(10000);
  const size_t reserved = some.Reserve({{1, 13}, 1}, 100, 1000);
  ASSERT_NE(reserved, 0u);
  EXPECT_EQ(some.Reserve({{1, 14}, 1}, 100, 5000), 0u) << "the room reserved is taken";
  some.Release(reserved);
  EXPECT_NE(some.Reserve({{1, 14}, 1}, 100, 5000), 0u);
}

bool Same(const hv::TSearchRec& x, const hv::TSearchRec& y) {
  return x.Name == y.Name && x.Attr == y.Attr && x.Size == y.Size && x.Dev == y.Dev && x.MountId == y.MountId &&
         x.Ino == y.Ino && x.Mode == y.Mode && x.Uid == y.Uid && x.Gid == y.Gid && x.Links == y.Links &&
         x.Blocks == y.Blocks && x.Stated == y.Stated && x.Gone == y.Gone && x.Error == y.Error;
}

// Every field of every entry comes back as it was listed, through the packed form, the
// table of shared values and the entries held whole: values at and past each packed
// field's bounds, names long, odd (bytes that are no UTF-8, a newline, ".", "..") and
// many (their pieces filled to the last byte), entries on other mounts, entries that
// could not be looked at.
TEST(TreeListing, EntriesComeBackAsTheyWereListed) {
  struct TCase {
    const char* What;
    void (*Set)(hv::TSearchRec&);
  };
  const TCase cases[] = {
      {"plain", [](hv::TSearchRec&) {}},
      {"size past 2^32", [](hv::TSearchRec& e) { e.Size = (int64_t{1} << 32) + 1; }},
      {"largest size", [](hv::TSearchRec& e) { e.Size = INT64_MAX; }},
      {"negative size", [](hv::TSearchRec& e) { e.Size = -1; }},
      {"largest inode", [](hv::TSearchRec& e) { e.Ino = UINT64_MAX; }},
      {"blocks at 2^32 - 1", [](hv::TSearchRec& e) { e.Blocks = UINT32_MAX; }},
      {"blocks at 2^32", [](hv::TSearchRec& e) { e.Blocks = int64_t{1} << 32; }},
      {"negative blocks", [](hv::TSearchRec& e) { e.Blocks = -1; }},
      {"links at 2^32 - 1", [](hv::TSearchRec& e) { e.Links = UINT32_MAX; }},
      {"links at 2^32", [](hv::TSearchRec& e) { e.Links = uint64_t{1} << 32; }},
      {"every attribute", [](hv::TSearchRec& e) { e.Attr = 0xFFFF; }},
      {"attributes past 16 bits", [](hv::TSearchRec& e) { e.Attr = 0x10000; }},
      {"error at 32767", [](hv::TSearchRec& e) { e.Error = 32767; }},
      {"error past 16 bits", [](hv::TSearchRec& e) { e.Error = 32768; }},
      {"negative error", [](hv::TSearchRec& e) { e.Error = -40000; }},
      {"not looked at", [](hv::TSearchRec& e) {
         e = hv::TSearchRec{e.Name};
         e.Error = 13;
       }},
      {"gone", [](hv::TSearchRec& e) {
         e = hv::TSearchRec{e.Name};
         e.Gone = true;
         e.Error = 2;
       }},
      {"another mount", [](hv::TSearchRec& e) {
         e.Dev = 8;
         e.MountId = 71;
       }},
      {"setuid, another owner", [](hv::TSearchRec& e) {
         e.Mode = 0104755;
         e.Uid = 0xFFFFFFFE;
         e.Gid = 70000;
       }},
      {"a folder", [](hv::TSearchRec& e) {
         e.Attr = hv::faDirectory;
         e.Mode = 040755;
       }},
  };
  const std::string names[] = {".", "..", "a file", std::string(255, 'n'), "\xff\xfe not UTF-8", "new\nline",
                               std::string("\x01\x7f", 2)};
  std::vector<hv::TSearchRec> entries;
  for (int round = 0; round < 2000; ++round)
    for (const TCase& c : cases) {
      hv::TSearchRec e;
      e.Name = names[entries.size() % std::size(names)] + (round == 0 ? "" : std::to_string(round));
      e.Stated = true;
      e.Attr = hv::faReadOnly | hv::faHidden;
      e.Size = 4096;
      e.Dev = 7;
      e.MountId = 70;
      e.Ino = 0x123456789ull + entries.size();
      e.Mode = 0100644;
      e.Uid = 1000;
      e.Gid = 100;
      e.Links = 1;
      e.Blocks = 8;
      c.Set(e);
      entries.push_back(e);
    }
  // More values to share than the table takes: the later entries are held whole.
  for (uint32_t uid = 0; uid < 70000; ++uid) {
    hv::TSearchRec e = entries[2];
    e.Name = "owner " + std::to_string(uid);
    e.Uid = uid;
    entries.push_back(e);
  }
  hv::TTreeListing listing(64 * 1024 * 1024);
  Keep(listing, {{1, 10}, 1}, entries);
  ASSERT_EQ(listing.Folders(), 1u);
  hv::TFolderListing taken;
  ASSERT_TRUE(listing.Take({{1, 10}, 1}, taken));
  EXPECT_TRUE(taken.Stated());
  const std::vector<hv::TSearchRec> back = Read(taken);
  ASSERT_EQ(back.size(), entries.size());
  for (size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(i < 2000 * std::size(cases) ? cases[i % std::size(cases)].What : "past the shared table");
    EXPECT_TRUE(Same(back[i], entries[i])) << i << ": " << back[i].Name;
  }
}

// A listing of names alone, as Linux reads a folder: every name back in its order, fresh
// records beside them, across the pieces the names fill.
TEST(TreeListing, NamesComeBackInTheirOrder) {
  hv::TFolderListing listing;
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back(i % 97 == 0 ? std::string(250, 'x') + std::to_string(i)
                                                              : "Slot" + std::to_string(i) + "-c.dat");
  size_t bytes = 0;
  for (const std::string& name : names) {
    listing.AddName(name);
    bytes += name.size() + 1;
  }
  EXPECT_FALSE(listing.Stated());
  EXPECT_EQ(listing.Count(), names.size());
  EXPECT_EQ(listing.NameBytes(), bytes);
  const std::vector<hv::TSearchRec> back = Read(listing);
  EXPECT_EQ(Names(back), names);
  for (const hv::TSearchRec& e : back) EXPECT_TRUE(Same(e, hv::TSearchRec{e.Name})) << e.Name;
  EXPECT_TRUE(listing.AnyName([](std::string_view n) { return n == "Slot19999-c.dat"; }));
  EXPECT_FALSE(listing.AnyName([](std::string_view n) { return n == "Slot19999-c"; }));
  // Read once more, giving back the names passed: the same names, and the room goes.
  const size_t whole = listing.Bytes();
  hv::TFolderListing::TReader releasing(listing, true);
  hv::TSearchRec entry;
  std::vector<std::string> again;
  size_t halfway = 0;
  while (releasing.Next(entry)) {
    again.push_back(entry.Name);
    if (again.size() == names.size() / 2) halfway = listing.Bytes();
  }
  EXPECT_EQ(again, names);
  EXPECT_LT(halfway, whole * 2 / 3);
  EXPECT_LT(listing.Bytes(), whole / 4) << "the last piece's room is given back at the end";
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
