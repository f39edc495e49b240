// The comparison stage of the replacement pass: which recorded contents it finds equal to
// a file, and in what order, for each way it narrows the candidates (small files in
// memory, a few larger contents of one size compared at once, many through checksums,
// the classes of the files read together by key).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/contentclasses.h"
#include "engine/contentmatch.h"
#include "engine/copyreplace.h"
#include "engine/listedfiles.h"
#include "engine/sizecandidates.h"
#include "engine/treewalk.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::Bytes;
using hvtest::TTempTree;

std::string Flip(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x5A);
  return s;
}

struct TMatchCase {
  const char* Name;
  size_t Size;
  int Contents;
};

class ContentMatch : public ::testing::TestWithParam<TMatchCase> {};

// The files of the first two folders are all recorded (nothing settles them): Contents
// contents of one size, differing in one byte, then "again", equal to the content of
// "c1". Then each file of the last folder is matched and every content the stage finds
// equal is noted, in order.
TEST_P(ContentMatch, FindsEveryEqualContentInOrderOfDiscovery) {
  const TMatchCase& c = GetParam();
  TTempTree tree;
  const auto folders = hvtest::WalkOrder(tree, "", {"p", "q", "r"});
  for (const std::string& name : folders) tree.Remove(name);
  const std::string firsts = folders[0] + "/", middle = folders[1] + "/", copies = folders[2] + "/";
  const std::string base = Bytes(c.Size, 9);
  const auto content = [&](int i) { return Flip(base, c.Size / 2 + static_cast<size_t>(i)); };
  for (int i = 0; i < c.Contents; ++i) tree.Write(firsts + "c" + std::to_string(i), content(i));
  tree.Write(middle + "again", content(1));
  tree.Write(copies + "k1", content(1));
  tree.Write(copies + "k2", content(2));
  tree.Write(copies + "k2settled", content(2));
  tree.Write(copies + "k3", content(3));
  tree.Write(copies + "unique", Flip(base, 0));
  // Under the name of a recorded content: of the same content, and of another one.
  tree.Write(copies + "c2", content(2));
  tree.Write(copies + "c1", content(1));
  tree.Write(copies + "c0", content(4));

  hv::TContentIndex index;
  hv::TPassFolders passFolders([](const std::string&) {});
  hv::TContentMatcher matcher(index, passFolders);
  std::vector<std::string> recorded;  // by record index
  std::map<std::string, std::vector<std::string>> found;
  std::map<std::string, hv::TMatchOutcome> outcomes;
  std::atomic<bool> stop{false};
  hv::WalkTree(
      tree.RunPath(), stop,
      [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
        const std::string rel = tree.Relative(*folder.Path + file.Name);
        hv::TCopy copy(folder, file);
        const hv::TCandidates candidates = hv::CandidatesBySize(index, file);
        if (candidates.Kind == hv::TCandidates::TKind::ToCompare) {
          // The record of "c3" holds another file now: it is no longer found equal.
          if (rel == copies + "k3") {
            tree.HardLink(firsts + "c3", "held");  // so that its inode number is not reused
            tree.Write(firsts + "c3", content(3));
          }
          const bool settles = rel == copies + "k2settled";
          std::vector<std::string>& equal = found[rel];
          outcomes[rel] = matcher.FindEqual(copy, candidates, [&](uint32_t r, hv::TCompared) {
            equal.push_back(recorded[r]);
            return settles ? hv::TTake::Settled : hv::TTake::Next;
          });
        }
        if (!rel.starts_with(copies) && (outcomes.count(rel) == 0 || outcomes[rel] == hv::TMatchOutcome::NoneSettled)) {
          EXPECT_EQ(matcher.Record(copy, hv::FirstOfContent(copy)), recorded.size());
          recorded.push_back(file.Name);
        }
      },
      &passFolders.Table());
  ASSERT_EQ(recorded.size(), static_cast<size_t>(c.Contents) + 1);
  EXPECT_EQ(found[middle + "again"], (std::vector<std::string>{"c1"}));
  EXPECT_EQ(found[copies + "k1"], (std::vector<std::string>{"c1", "again"}));
  EXPECT_EQ(found[copies + "k2"], (std::vector<std::string>{"c2"}));
  EXPECT_EQ(found[copies + "k2settled"], (std::vector<std::string>{"c2"}));
  EXPECT_EQ(outcomes[copies + "k2settled"], hv::TMatchOutcome::Settled);
  EXPECT_EQ(outcomes[copies + "k1"], hv::TMatchOutcome::NoneSettled);
  EXPECT_TRUE(found[copies + "k3"].empty());
  EXPECT_EQ(found[copies + "c2"], (std::vector<std::string>{"c2"}));
  EXPECT_EQ(found[copies + "c1"], (std::vector<std::string>{"c1", "again"}));
  EXPECT_EQ(found[copies + "c0"], (std::vector<std::string>{"c4"}));
  EXPECT_TRUE(found[copies + "unique"].empty());
  EXPECT_EQ(outcomes[copies + "unique"], hv::TMatchOutcome::NoneSettled);
}

INSTANTIATE_TEST_SUITE_P(Ways, ContentMatch,
                         ::testing::Values(TMatchCase{"SmallFewContents", 5000, 5},
                                           TMatchCase{"SmallManyContents", 5000, 12},
                                           TMatchCase{"LargerFewContents", 20000, 5},
                                           TMatchCase{"LargerManyContents", 20000, 12},
                                           TMatchCase{"LargerThanAReadBlock", 70000, 12}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Writes bytes over the start of the file rel in place: the same file, written now.
void Overwrite(const TTempTree& tree, const std::string& rel, const std::string& bytes) {
  std::fstream file(tree.Path(rel), std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.is_open()) << rel;
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "first" is recorded, then two copies equal to it are matched with the classes the
// measuring walk's files were read into (when the earlier copy is). Just before the later
// copy is matched, it or "first" may be written: a file the replacement finds no longer
// as it was read has its bytes compared as they are now.
TEST(ContentMatchByClass, ACopySettlesByItsClassWhileBothFilesAreAsTheyWereRead) {
  struct TCase {
    const char* Name;
    const char* Written;  // "first" or "later": the file written before the later copy is matched
    bool SameBytes;       // written with the bytes it held
    std::vector<std::string> Found;
    bool CopyRead;  // the later copy was opened and read
  };
  const TCase cases[] = {
      {"both as they were read", nullptr, false, {"first"}, false},
      {"the first file rewritten with other bytes", "first", false, {}, true},
      {"the first file rewritten with its own bytes", "first", true, {"first"}, true},
      {"the copy rewritten with other bytes", "later", false, {}, true},
  };
  for (const size_t size : {size_t{5000}, size_t{20000}})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + c.Name);
      TTempTree tree;
      const auto folders = hvtest::WalkOrder(tree, "", {"p", "q"});
      for (const std::string& name : folders) tree.Remove(name);
      const auto copies = hvtest::WalkOrder(tree, folders[1], {"copy1", "copy2"});
      const std::string& earlier = copies[0];
      const std::string& later = copies[1];
      const std::string first = folders[0] + "/first";
      const std::string base = Bytes(size, 21), other = Flip(base, size / 2);
      tree.Write(first, base);
      for (const std::string& name : copies) tree.Write(folders[1] + "/" + name, base);
      // Dated back, so that a write now shows in the files' stamps.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root()))
        if (entry.is_regular_file())
          std::filesystem::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours(1));
      const std::map<std::string, std::string> written = {{"first", first}, {"later", folders[1] + "/" + later}};

      std::atomic<bool> stop{false};
      hv::TListedFiles listed;
      hv::WalkTree(
          tree.RunPath(), stop,
          [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) { listed.Add(folder.Index, file); },
          &listed.Folders());
      listed.Finish();
      hv::TContentClasses classes(listed, stop);
      hv::TContentIndex index;
      hv::TPassFolders passFolders([](const std::string&) {});
      hv::TContentMatcher matcher(index, passFolders, hv::SmallContentBudget(0), &classes);
      std::vector<std::string> recorded;
      std::map<std::string, std::vector<std::string>> found;
      std::map<std::string, bool> read;
      hv::WalkTree(
          tree.RunPath(), stop,
          [&](const hv::TWalkFolder& folder, const hv::TSearchRec& file) {
            hv::TCopy copy(folder, file);
            const hv::TCandidates candidates = hv::CandidatesBySize(index, file);
            if (candidates.Kind != hv::TCandidates::TKind::ToCompare) {
              matcher.Record(copy, hv::FirstOfContent(copy));
              recorded.push_back(file.Name);
              return;
            }
            if (file.Name == later && c.Written) Overwrite(tree, written.at(c.Written), c.SameBytes ? base : other);
            std::vector<std::string>& equal = found[file.Name];
            // Takes the content as the replacement does: by class only while both files
            // still have the stamps they were read with.
            const hv::TMatchOutcome outcome = matcher.FindEqual(copy, candidates, [&](uint32_t r, hv::TCompared how) {
              hv::TFileStamp copyNow, firstNow;
              const auto firstDir = passFolders.Open(index[r].Folder);
              if (how == hv::TCompared::Before &&
                  (!hv::StampOf(folder.Dir, file.Name, copyNow) || copyNow != copy.Stamp || !firstDir ||
                   !hv::StampOf(firstDir->Get(), index[r].Name, firstNow) || firstNow != index[r].Stamp))
                return hv::TTake::ReadAgain;
              equal.push_back(recorded[r]);
              return hv::TTake::Settled;
            });
            EXPECT_EQ(outcome, equal.empty() ? hv::TMatchOutcome::NoneSettled : hv::TMatchOutcome::Settled);
            read[file.Name] = copy.Handle.Valid();
          },
          &passFolders.Table());
      ASSERT_EQ(recorded, (std::vector<std::string>{"first"}));
      EXPECT_EQ(found[earlier], (std::vector<std::string>{"first"}));
      EXPECT_FALSE(read[earlier]);
      EXPECT_EQ(found[later], c.Found);
      EXPECT_EQ(read[later], c.CopyRead);
    }
}

}  // namespace
