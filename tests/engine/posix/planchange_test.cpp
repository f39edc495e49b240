// A plan applied after the tree changed beneath it (the warning left open while a game
// saves): every changed name keeps its newest bytes, nothing outside is touched, files new
// since the plan are left for the next run, and the report counts what was really done.
// And a plan applied at once reads no file again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::Bytes;
using hvtest::TTempTree;

const std::string kSave = Bytes(40000, 1);   // compared from disk
const std::string kThumb = Bytes(3000, 2);   // compared in memory
const std::string kNewer = Bytes(40000, 9);  // a newer save, of the same length

// Writes bytes over the file's own bytes, keeping its inode.
void WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

struct TChangeCase {
  const char* Name;
  // The change, given the tree, the slots in walk order and a folder outside the tree.
  std::function<void(TTempTree&, const std::vector<std::string>&, TTempTree&)> Change;
  // The names (below the tree) that end up sharing one file with the first slot's save.
  std::set<int> SavesLinked;  // slot numbers, 0 being the first
};

const std::vector<TChangeCase> kChanges = {
    {"nothing changed", [](TTempTree&, const std::vector<std::string>&, TTempTree&) {}, {0, 1, 2}},
    {"a newer save renamed over a copy",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) {
       t.Write(s[1] + "/save.new", kNewer);
       ASSERT_EQ(std::rename(t.Path(s[1] + "/save.new").c_str(), t.Path(s[1] + "/save.dat").c_str()), 0);
     },
     {0, 2}},
    {"a copy written in place",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) { WriteInPlace(t.Path(s[1] + "/save.dat"), kNewer); },
     {0, 2}},
    {"a copy written in place with the bytes it had",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) { WriteInPlace(t.Path(s[1] + "/save.dat"), kSave); },
     {0, 1, 2}},
    {"the first file written in place",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) { WriteInPlace(t.Path(s[0] + "/save.dat"), kNewer); },
     {0}},
    {"a copy's folder moved out",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree& outside) {
       t.MoveOut(s[2], outside.Path("moved"));
     },
     {0, 1}},
    {"a copy deleted",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) { t.Remove(s[1] + "/save.dat"); }, {0, 2}},
    {"a new copy added", [](TTempTree& t, const std::vector<std::string>&, TTempTree&) { t.Write("new/save.dat", kSave); },
     {0, 1, 2}},
    // The plan found owners, modes and attributes alike; given since, none may pass to
    // the other name.
    {"an attribute given to the first file",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) {
       ASSERT_EQ(::lsetxattr(t.Path(s[0] + "/save.dat").c_str(), "user.note", "x", 1, 0), 0);
     },
     {0}},
    {"an attribute given to a copy",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) {
       ASSERT_EQ(::lsetxattr(t.Path(s[1] + "/save.dat").c_str(), "user.note", "x", 1, 0), 0);
     },
     {0, 2}},
    {"the first file's mode changed",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) {
       ASSERT_EQ(::chmod(t.Path(s[0] + "/save.dat").c_str(), 0600), 0);
     },
     {0}},
    {"a copy's mode changed",
     [](TTempTree& t, const std::vector<std::string>& s, TTempTree&) {
       ASSERT_EQ(::chmod(t.Path(s[1] + "/save.dat").c_str(), 0600), 0);
     },
     {0, 2}},
};

TEST(PlanChanged, EveryChangedNameKeepsItsNewestBytesAndTheReportCountsWhatWasDone) {
  for (const TChangeCase& c : kChanges) {
    SCOPED_TRACE(c.Name);
    TTempTree tree, outside;
    std::vector<std::string> slots = hvtest::WalkOrder(tree, "", {"slot1", "slot2", "slot3"});
    for (const std::string& slot : slots) tree.Remove(slot);
    for (const std::string& slot : slots) {
      tree.Write(slot + "/save.dat", kSave);
      tree.Write(slot + "/thumb.png", kThumb);
    }
    std::map<std::string, std::string> newest;  // what each name of the tree holds after the change
    std::vector<std::pair<std::string, std::string>> outsideBefore;
    const hvtest::TPlanRecord record = hvtest::RecordPlan(tree.RunPath(), false, true, 120, [&] {
      c.Change(tree, slots, outside);
      for (const auto& [rel, bytes] : tree.Contents()) newest[rel] = bytes;
      outsideBefore = outside.Contents();
    });
    EXPECT_EQ(record.Summary.Copies, 4);
    ASSERT_EQ(record.Run.Completions, 1);
    // Nothing lost, nothing changed, nothing outside touched.
    std::map<std::string, std::string> after;
    for (const auto& [rel, bytes] : tree.Contents()) after[rel] = bytes;
    EXPECT_EQ(after, newest);
    EXPECT_EQ(outside.Contents(), outsideBefore);
    // The saves linked are those the case says; the thumbnails all share one file.
    for (size_t i = 0; i < slots.size(); ++i) {
      const std::string save = slots[i] + "/save.dat";
      if (!newest.count(save)) continue;
      EXPECT_EQ(tree.Identity(save) == tree.Identity(slots[0] + "/save.dat"), c.SavesLinked.count(static_cast<int>(i)) > 0)
          << save;
    }
    if (newest.count("new/save.dat")) EXPECT_EQ(tree.Links("new/save.dat"), 1u) << "a file new since the plan";
    // The report: every name that now shares its file with an earlier one was replaced
    // by this run, and the files are those the tree holds now.
    std::map<std::string, int> names;  // by identity
    for (const auto& [rel, bytes] : newest) {
      const hvtest::TFileKey key = tree.Identity(rel);
      ++names[std::to_string(key.Volume) + ":" + std::to_string(key.Index)];
    }
    int shared = 0;
    for (const auto& [id, count] : names) shared += count - 1;
    EXPECT_EQ(record.Run.DuplicatesReplaced, shared);
    EXPECT_EQ(record.Run.TotalFileCount, static_cast<int32_t>(newest.size()));
  }
}

// Bytes read by this process so far (rchar: every read call's bytes, cached or not).
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// The plan reads each file at most once; its application, right after, reads none.
TEST(PlanChanged, ThePlanReadsEachFileOnceAndItsApplicationNone) {
  if (BytesRead() < 0) GTEST_SKIP() << "no /proc/self/io here";
  TTempTree tree;
  int64_t total = 0;
  for (int slot = 0; slot < 6; ++slot)
    for (int file = 0; file < 5; ++file) {
      // Each file of a slot has a size of its own; three slots hold equal bytes, the
      // others bytes of their own.
      const std::string bytes = Bytes(20000 + 7000 * file, slot < 3 ? file : 10 * slot + file);
      tree.Write("slot" + std::to_string(slot) + "/f" + std::to_string(file), bytes);
      total += static_cast<int64_t>(bytes.size());
    }
  tree.Write("small/a", kThumb);
  tree.Write("small/b", kThumb);
  total += 2 * static_cast<int64_t>(kThumb.size());
  int64_t planRead = 0, applyRead = 0;
  const int64_t start = BytesRead();
  const hvtest::TPlanRecord record =
      hvtest::RecordPlan(tree.RunPath(), false, true, 120, [&] { planRead = BytesRead() - start; });
  applyRead = BytesRead() - start - planRead;
  ASSERT_EQ(record.Run.Completions, 1);
  EXPECT_EQ(record.Summary.Copies, 11);
  // Besides the files, the process reads a little: the mount table, this counter.
  constexpr int64_t kBesides = 64 * 1024;
  EXPECT_LE(planRead, total + kBesides) << "files: " << total;
  EXPECT_LE(applyRead, kBesides);
}

}  // namespace
