// The files the measuring pass listed, read together by key into classes of equal bytes:
// which files share a class, across the batches a key of many files is read in, and what
// a file changed before or after its key was read is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/contentclasses.h"
#include "engine/listedfiles.h"
#include "engine/sizecandidates.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::Bytes;
using hvtest::TTempTree;

std::string Flip(std::string bytes, size_t at, unsigned with = 1) {
  bytes[at] = static_cast<char>(bytes[at] ^ with);
  return bytes;
}

// Writes bytes over the start of the file rel in place: the same file, written now.
void Overwrite(const TTempTree& tree, const std::string& rel, const std::string& bytes) {
  std::fstream file(tree.Path(rel), std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.is_open()) << rel;
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Dates every file of the tree an hour back, so that a write now shows in its stamp.
void AgeFiles(const TTempTree& tree) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root()))
    if (entry.is_regular_file())
      std::filesystem::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours(1));
}

// The files of a tree as a walk meets them, by relative path.
std::map<std::string, hv::TSearchRec> Walk(const TTempTree& tree, hv::TListedFiles* listed = nullptr) {
  std::map<std::string, hv::TSearchRec> met;
  std::atomic<bool> stop{false};
  hv::WalkTree(
      tree.RunPath(), stop,
      [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
        if (listed) listed->Add(folder.Index, file);
        met[tree.Relative(*folder.Path + file.Name)] = file;
      },
      listed ? &listed->Folders() : nullptr);
  if (listed) listed->Finish();
  return met;
}

// One row per file, "path Gn" where Gn labels its group (G1 for the first in path order,
// ...) or "path -" for a file of no group: the oracle for which files share a class.
template <typename TGroup>
std::vector<std::string> Rows(const std::map<std::string, std::optional<TGroup>>& groups) {
  std::map<TGroup, int> labels;
  std::vector<std::string> rows;
  for (const auto& [path, group] : groups) {
    if (!group) {
      rows.push_back(path + " -");
      continue;
    }
    const int label = labels.emplace(*group, static_cast<int>(labels.size()) + 1).first->second;
    rows.push_back(path + " G" + std::to_string(label));
  }
  return rows;
}

// The classes of the files met, as rows: a class is told by the key's size and its number.
std::vector<std::string> ClassRows(hv::TContentClasses& classes, const std::map<std::string, hv::TSearchRec>& met) {
  std::map<std::string, std::optional<std::pair<int64_t, int32_t>>> groups;
  for (const auto& [path, file] : met) {
    const auto found = classes.Find(hv::ContentKeyOf(file), file.Ino);
    groups[path] = found ? std::optional(std::pair(file.Size, found->Class)) : std::nullopt;
  }
  return Rows(groups);
}

TEST(ContentClasses, EqualFilesShareAClassAndOthersDoNot) {
  for (const size_t size : {size_t{3000}, 2 * hv::kReadBlock + 5}) {
    SCOPED_TRACE(size);
    TTempTree tree;
    const std::string base = Bytes(size, 11);
    tree.Write("a", base);
    tree.Write("b", base);
    tree.Write("sub/c", base);
    tree.HardLink("a", "sub/a-link");  // one file of two names
    tree.Write("d", Flip(base, size - 1));
    tree.Write("sub/e", Flip(base, size - 1));
    tree.Write("f", Flip(base, 0));
    // Another size: classes of other keys are other classes.
    tree.Write("g", base.substr(1));
    tree.Write("sub/h", base.substr(1));
    hv::TListedFiles listed;
    const auto met = Walk(tree, &listed);
    const std::atomic<bool> stop{false};
    hv::TContentClasses classes(listed, stop);
    const std::vector<std::string> expected = {"a G1", "b G1", "d G2", "f G3", "g G4",
                                               "sub/a-link G1", "sub/c G1", "sub/e G2", "sub/h G4"};
    EXPECT_EQ(ClassRows(classes, met), expected);
  }
}

TEST(ContentClasses, FilesPastTheListingsBoundHaveNoClass) {
  TTempTree tree;
  const std::vector<std::string> order = hvtest::WalkOrder(tree, "", {"a", "b", "c", "d", "e"});
  for (const std::string& name : order) tree.Write(name, Bytes(3000, 5));
  // Room for the first piece of names and three files.
  hv::TListedFiles listed(64 * 1024 + 3 * sizeof(hv::TListedFiles::TListed));
  const auto met = Walk(tree, &listed);
  const std::atomic<bool> stop{false};
  hv::TContentClasses classes(listed, stop);
  const std::vector<std::string> expected = {order[0] + " G1", order[1] + " G1", order[2] + " G1", order[3] + " -",
                                             order[4] + " -"};
  std::vector<std::string> rows = ClassRows(classes, met);
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(rows, sorted);
}

// 600 files of one size: more than are read at once, so the key is read in batches that
// carry one file of each class on to the next. A block is compared with only so many
// contents: those met first keep their classes, at least MinKept of them, and the files
// of the others have none, in every batch.
struct TBatchCase {
  const char* Name;
  int (*ContentAt)(int position);  // which content the file at a position of the walk holds
  int MinKept;
};

class ContentClassBatches : public ::testing::TestWithParam<TBatchCase> {};

TEST_P(ContentClassBatches, EqualFilesShareOneClassAcrossBatches) {
  constexpr int kFiles = 600;
  const TBatchCase& c = GetParam();
  TTempTree tree;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back("f" + std::to_string(1000 + i));
  names = hvtest::WalkOrder(tree, "", names);
  // Told apart in the last byte, in a later block than the first.
  const size_t size = hv::kReadBlock + 100;
  const std::string base = Bytes(size, 12);
  std::map<int, int> rankOf;   // of each content, in the order first met
  std::vector<int> firstFiles;  // the position of each content's first file, by rank
  for (int i = 0; i < kFiles; ++i) {
    const int content = c.ContentAt(i);
    if (rankOf.emplace(content, static_cast<int>(rankOf.size())).second) firstFiles.push_back(i);
    tree.Write(names[static_cast<size_t>(i)], Flip(base, size - 1, static_cast<unsigned>(content) + 1));
  }
  hv::TListedFiles listed;
  const auto met = Walk(tree, &listed);
  const std::atomic<bool> stop{false};
  hv::TContentClasses classes(listed, stop);
  // The contents kept: as many as have their first file in a class, in the order met.
  int kept = 0;
  for (const int i : firstFiles) {
    const hv::TSearchRec& file = met.at(names[static_cast<size_t>(i)]);
    if (!classes.Find(hv::ContentKeyOf(file), file.Ino)) break;
    ++kept;
  }
  EXPECT_GE(kept, c.MinKept);
  std::map<std::string, std::optional<int>> expected;
  for (int i = 0; i < kFiles; ++i) {
    const int content = c.ContentAt(i);
    expected[names[static_cast<size_t>(i)]] = rankOf[content] < kept ? std::optional(content) : std::nullopt;
  }
  EXPECT_EQ(ClassRows(classes, met), Rows(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, ContentClassBatches,
    ::testing::Values(TBatchCase{"ThreeContents", [](int i) { return i % 3; }, 3},
                      // Contents 3 and 4 are first met past the first batch.
                      TBatchCase{"ContentsFirstMetInLaterBatches", [](int i) { return i < 300 ? i % 3 : i % 5; }, 5},
                      TBatchCase{"FortyContents", [](int i) { return i % 40; }, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// The key is read when a file of it is first asked about, after the walk: a file changed
// meanwhile is classed as it is then, and one that is no longer the file listed has no
// class.
TEST(ContentClasses, FilesChangedBeforeTheirKeyIsReadAreClassedAsTheyAreThen) {
  struct TCase {
    const char* Name;
    void (*Change)(TTempTree& tree, const std::string& other);
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"rewritten with the bytes of another content",
       [](TTempTree& tree, const std::string& other) { Overwrite(tree, "b", other); },
       {"a G1", "b G2", "c G2", "d G2"}},
      // The key's other files are read still: "a" is then a class of its own.
      {"grown", [](TTempTree& tree, const std::string& other) { Overwrite(tree, "b", other + "x"); },
       {"a G1", "b -", "c G2", "d G2"}},
      {"replaced by another file",
       [](TTempTree& tree, const std::string& other) {
         tree.HardLink("b", "held");  // the listed file, under a name made after the walk
         tree.Write("b", other);
       },
       {"a G1", "b -", "c G2", "d G2", "held -"}},
      {"a copy made after the walk", [](TTempTree& tree, const std::string& other) { tree.Write("late", other); },
       {"a G1", "b G1", "c G2", "d G2", "late -"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const std::string base = Bytes(5000, 13), other = Flip(base, 2500);
    tree.Write("a", base);
    tree.Write("b", base);
    tree.Write("c", other);
    tree.Write("d", other);
    hv::TListedFiles listed;
    Walk(tree, &listed);
    c.Change(tree, other);
    const std::atomic<bool> stop{false};
    hv::TContentClasses classes(listed, stop);
    EXPECT_EQ(ClassRows(classes, Walk(tree)), c.Expected);
  }
}

TEST(ContentClasses, AFileChangedAfterItsKeyWasReadKeepsTheClassAndStampItWasReadWith) {
  TTempTree tree;
  const std::string base = Bytes(5000, 14), other = Flip(base, 0);
  tree.Write("a", base);
  tree.Write("b", base);
  tree.Write("c", other);
  AgeFiles(tree);
  hv::TListedFiles listed;
  const auto met = Walk(tree, &listed);
  const std::atomic<bool> stop{false};
  hv::TContentClasses classes(listed, stop);
  hv::TDirHandle root = hv::OpenFolder(tree.RunPath());
  hv::TFileStamp asRead;
  ASSERT_TRUE(hv::StampOf(root.Get(), "b", asRead));
  const auto find = [&](const std::string& name) {
    return classes.Find(hv::ContentKeyOf(met.at(name)), met.at(name).Ino);
  };
  const auto a = find("a");  // reads the key
  ASSERT_TRUE(a);
  Overwrite(tree, "b", other);
  const auto b = find("b"), c = find("c");
  ASSERT_TRUE(b && c);
  EXPECT_EQ(b->Class, a->Class);
  EXPECT_NE(c->Class, a->Class);
  EXPECT_EQ(b->ChangedNs, asRead.ChangedNs);
  hv::TFileStamp now;
  ASSERT_TRUE(hv::StampOf(root.Get(), "b", now));
  EXPECT_NE(now.ChangedNs, b->ChangedNs);
}

}  // namespace
