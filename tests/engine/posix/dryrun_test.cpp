// The dry run: it makes no changing system call at all, and it foretells the real run over
// the same tree: its counts, sizes and reasons, and which names it links to which.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/escapedpath.h"
#include "cli/hvsavedriver.h"
#include "engine/linkplan.h"
#include "engine/replacebylink.h"
#include "platform/syscalls.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::TRunRecord;
using hvtest::TTempTree;

using hvtest::Bytes;

// Held in memory and compared there, and read from disk in blocks: both ways of comparing.
const std::string kSmall = Bytes(3000, 1);
const std::string kLarge = Bytes(40000, 2);

// For as long as it lives, every entry of the system-call table that could change a tree
// fails and is noted (also an open for writing, and any file-system control but the extent
// search, which only reads); the others go through.
class TChangeRecorder {
public:
  TChangeRecorder()
      : FLink(&hv::TSysCalls::LinkAt, [this](int, const char* a, int, const char*, int) { return Note("link", a); }),
        FRename(&hv::TSysCalls::RenameAt,
                [this](int, const char* a, int, const char*, unsigned) { return Note("rename", a); }),
        FUnlink(&hv::TSysCalls::UnlinkAt, [this](int, const char* a, int) { return Note("unlink", a); }),
        FSetXattr(&hv::TSysCalls::FSetXattr,
                  [this](int, const char* a, const void*, size_t, int) { return Note("setxattr", a); }),
        FRemoveXattr(&hv::TSysCalls::FRemoveXattr, [this](int, const char* a) { return Note("removexattr", a); }),
        FIoctl(&hv::TSysCalls::Ioctl,
               [this, real = hv::SysCalls().Ioctl](int fd, unsigned long request, void* argument) {
                 // The queries of sizes and shared data change nothing.
                 if (request == BTRFS_IOC_TREE_SEARCH_V2 || request == FS_IOC_FIEMAP)
                   return real(fd, request, argument);
                 return Note("ioctl", std::to_string(request).c_str());
               }),
        FOpen(&hv::TSysCalls::OpenAt, [this, real = hv::SysCalls().OpenAt](int dir, const char* name, int flags,
                                                                            mode_t mode) {
          if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) == 0) return real(dir, name, flags, mode);
          return Note("open for writing", name);
        }) {}

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FCalls;
  }

private:
  int Note(const char* call, const char* name) {
    std::lock_guard<std::mutex> lock(FMutex);
    FCalls.push_back(std::string(call) + " " + name);
    errno = EPERM;
    return -1;
  }

  std::mutex FMutex;
  std::vector<std::string> FCalls;
  hv::TScopedSysCall<decltype(hv::TSysCalls::LinkAt)> FLink;
  hv::TScopedSysCall<decltype(hv::TSysCalls::RenameAt)> FRename;
  hv::TScopedSysCall<decltype(hv::TSysCalls::UnlinkAt)> FUnlink;
  hv::TScopedSysCall<decltype(hv::TSysCalls::FSetXattr)> FSetXattr;
  hv::TScopedSysCall<decltype(hv::TSysCalls::FRemoveXattr)> FRemoveXattr;
  hv::TScopedSysCall<decltype(hv::TSysCalls::Ioctl)> FIoctl;
  hv::TScopedSysCall<decltype(hv::TSysCalls::OpenAt)> FOpen;
};

// The inode of every file name below the tree's root (temporary names left out), by full path.
std::map<std::string, ino_t> Inodes(const TTempTree& tree) {
  std::map<std::string, ino_t> inodes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root())) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        !hv::IsTemporaryName(entry.path().filename().string()))
      inodes[entry.path().string()] = st.st_ino;
  }
  return inodes;
}

// Puts a further name of existing at name, a file made by WalkOrder, keeping the walk order.
void Relink(TTempTree& tree, const std::string& existing, const std::string& name) {
  ASSERT_EQ(::unlink(tree.Path(name).c_str()), 0);
  tree.HardLink(existing, name);
}

struct TDryCase {
  const char* Name;
  std::function<void(TTempTree&)> Make;
  std::string Folder;  // the chosen folder, relative to the tree's root
  int32_t Replaced;    // as the dry run counts them
  size_t Linked;       // names it would link
  bool NeedsRoot = false;
  size_t KeptLeftovers = 0;  // temporary names of killed runs that no run may remove
};

const std::vector<TDryCase>& Cases() {
  static const std::vector<TDryCase> cases = {
      {"copies",
       [](TTempTree& t) {
         for (const char* rel : {"a", "b", "sub/c"}) t.Write(rel, kSmall);
         for (const char* rel : {"big1", "sub/deeper/big2"}) t.Write(rel, kLarge);
         t.Write("other", Bytes(3000, 9));
       },
       "", 3, 3},
      {"already linked names",
       [](TTempTree& t) {
         const auto order = hvtest::WalkOrder(t, "", {"a", "a2", "b"});
         t.Write(order[0], kSmall);
         Relink(t, order[0], order[1]);
         t.Write(order[2], kSmall);
         t.Write("large/big", kLarge);
         t.HardLink("large/big", "large/big2");
       },
       "", 3, 1},
      {"a copy with two names, both met",
       [](TTempTree& t) {
         const auto order = hvtest::WalkOrder(t, "", {"p", "q", "r"});
         t.Write(order[0], kLarge);
         t.Write(order[1], kLarge);
         Relink(t, order[1], order[2]);
       },
       "", 2, 2},
      {"a copy with another name outside the chosen folder",
       [](TTempTree& t) {
         t.Write("in/a", kLarge);
         t.Write("in/b", kLarge);
         t.HardLink("in/b", "out/b2");
         t.HardLink("in/b", "in/Current/b3");
       },
       "in/", 1, 1},
      {"owner differs",
       [](TTempTree& t) {
         for (const char* rel : {"a", "b", "c"}) t.Write(rel, kSmall);
         for (const char* rel : {"b", "c"}) ASSERT_EQ(::chown(t.Path(rel).c_str(), 1234, 1234), 0);
       },
       "", 1, 1, true},
      {"read-only copies",
       [](TTempTree& t) {
         const auto large = hvtest::WalkOrder(t, "", {"a", "b", "c"});
         t.Write(large[0], kLarge);
         t.Write(large[1], kLarge, 0444);
         t.Write(large[2], kLarge);
         const auto small = hvtest::WalkOrder(t, "small", {"d", "e"});
         t.Write("small/" + small[0], kSmall);
         t.Write("small/" + small[1], kSmall, 0444);
       },
       "", 1, 1},
      {"folders named Current",
       [](TTempTree& t) {
         for (const char* rel : {"a", "Current/b", "x/Current/c", "current/d", "Current2/e"}) t.Write(rel, kSmall);
       },
       "", 2, 2},
      {"the chosen folder named Current",
       [](TTempTree& t) {
         for (const char* rel : {"Current/a", "Current/b", "Current/sub/Current/c", "d"}) t.Write(rel, kSmall);
       },
       "Current/", 1, 1},
      {"leftovers of a killed run",
       [](TTempTree& t) {
         t.Write("a", kSmall);
         t.HardLink("a", hv::MakeTemporaryName("a"));
         t.Write("b", kLarge);
         t.Write(hv::MakeTemporaryName("b"), kLarge);
         t.Write("c", kSmall);
         t.Write(hv::MakeTemporaryName("c"), "a newer save");
       },
       "", 1, 1, false, 1},
      {"an empty folder", [](TTempTree& t) { t.MakeFolder("empty"); }, "", 0, 0},
  };
  return cases;
}

// Each case: the dry run (asked to compress, too) makes no changing call and leaves the
// tree as it was; the real run that follows (without compression) gives the same counts,
// sizes and reasons, and links exactly the names the dry run named, each to its first.
void CheckDryRunForetellsTheRun(const std::string& base) {
  for (const TDryCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    TTempTree tree(base);
    c.Make(tree);
    ::sync();
    const std::string path = tree.RunPath() + c.Folder;
    const auto listing = tree.Listing();
    const auto contents = tree.Contents();
    const auto before = Inodes(tree);

    TRunRecord dry;
    {
      TChangeRecorder changes;
      dry = hvtest::RecordDryRun(path, true);
      EXPECT_EQ(changes.Calls(), std::vector<std::string>());
    }
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(tree.Contents(), contents);
    EXPECT_EQ(dry.Completions, 1);
    EXPECT_EQ(dry.DuplicatesReplaced, c.Replaced);
    EXPECT_EQ(dry.WouldLink.size(), c.Linked);

    const TRunRecord real = hvtest::RecordRun(path);
    EXPECT_EQ(dry.TotalFileCount, real.TotalFileCount);
    EXPECT_EQ(dry.DuplicatesReplaced, real.DuplicatesReplaced);
    EXPECT_EQ(dry.OriginalSize, real.OriginalSize);
    EXPECT_EQ(dry.FinalSize, real.FinalSize);
    EXPECT_EQ(dry.Progress, real.Progress);
    EXPECT_EQ(dry.Left, real.Left);
    EXPECT_TRUE(real.WouldLink.empty());

    const auto after = Inodes(tree);
    std::vector<std::string> relinked, named;
    for (const auto& [name, ino] : before)
      if (after.count(name) && after.at(name) != ino) relinked.push_back(name);
    for (const auto& [copy, first] : dry.WouldLink) {
      named.push_back(copy);
      ASSERT_TRUE(after.count(copy) && after.count(first)) << copy << " -> " << first;
      EXPECT_EQ(after.at(copy), after.at(first)) << copy << " -> " << first;
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, relinked);
    if (c.Linked > 0) {
      EXPECT_LT(real.FinalSize, real.OriginalSize);
    }
    // The real run removed the spare temporary names that the dry run left.
    const auto rows = tree.Listing();
    EXPECT_EQ(static_cast<size_t>(std::count_if(rows.begin(), rows.end(),
                                                [](const std::string& row) { return row.find(".hvsave-") == 0; })),
              c.KeptLeftovers);
  }
}

TEST(DryRun, ForetellsTheRunAndChangesNothing) { CheckDryRunForetellsTheRun(""); }

TEST(DryRun, ForetellsTheRunAndChangesNothingOnBtrfs) {
  HV_REQUIRE_BTRFS();
  CheckDryRunForetellsTheRun(hvtest::TBtrfsVolume::Shared().MountPoint());
}

// The driver's body (the Windows executable's) runs a dry run too, without asking.
TEST(DryRun, TheDriversBodyAsksNothingAndChangesNothing) {
  TTempTree tree;
  tree.Write("a", kLarge);
  tree.Write("sub/b", kLarge);
  const auto listing = tree.Listing();
  std::string dryOut, dryErr, realOut;
  hv::TDriverIo io;
  io.Out = [&](const std::string& text) { dryOut += text; };
  io.Err = [&](const std::string& text) { dryErr += text; };
  io.ReadLine = [](std::string&) { return false; };
  const auto anyVolume = [](const std::string&) { return true; };
  EXPECT_EQ(hv::RunHvSave({"hvsave", "--dry-run", "--verbose", tree.Root()}, anyVolume, io), 0);
  EXPECT_EQ(tree.Listing(), listing);
  // One copy, whichever of the two the walk meets second.
  EXPECT_TRUE(dryErr == hv::WouldLinkLine(tree.Path("sub/b"), tree.Path("a")) ||
              dryErr == hv::WouldLinkLine(tree.Path("a"), tree.Path("sub/b")))
      << dryErr;
  io.Out = [&](const std::string& text) { realOut += text; };
  EXPECT_EQ(hv::RunHvSave({"hvsave", "--yes", tree.Root()}, anyVolume, io), 0);
  EXPECT_NE(tree.Listing(), listing);
  EXPECT_EQ(dryOut, realOut);
  EXPECT_NE(realOut.find("Duplicate Files Replaced: 1\n"), std::string::npos) << realOut;
}

// A file's space is freed once every name it has in the tree would be linked elsewhere.
TEST(LinkPlan, FreesAFileWhoseNamesInTheTreeAreAllLinked) {
  struct TName {
    hv::TFileIndex Ino;
    uint32_t Links;
    bool Linked;
  };
  struct TCase {
    const char* Name;
    std::vector<TName> Names;  // in walk order, each file of size on disk 100 * Ino
    int64_t Freed;
  };
  const std::vector<TCase> cases = {
      {"nothing linked", {{1, 1, false}, {2, 2, false}, {2, 2, false}}, 0},
      {"a file of one name", {{1, 1, false}, {2, 1, true}}, 200},
      {"both names linked", {{1, 1, false}, {2, 2, true}, {2, 2, true}}, 200},
      {"one of two names linked", {{1, 1, false}, {2, 2, true}, {2, 2, false}}, 0},
      {"the name met first kept", {{2, 2, false}, {2, 2, true}}, 0},
      {"the other name outside the tree", {{1, 1, false}, {2, 2, true}}, 200},
      {"names not told by the listing", {{3, 0, true}, {3, 0, true}, {4, 0, true}, {4, 0, false}}, 300},
      {"several files", {{2, 1, true}, {3, 3, true}, {3, 3, true}, {4, 2, true}, {4, 2, false}}, 500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    hv::TLinkPlan plan;
    for (const TName& name : c.Names) {
      hv::TSearchRec file;
      file.Dev = 7;
      file.Ino = name.Ino;
      file.Links = name.Links;
      plan.NameMet(file);
      if (name.Linked) plan.WouldLink(file, static_cast<int64_t>(100 * name.Ino));
    }
    EXPECT_EQ(plan.SizeFreed(), c.Freed);
  }
}

TEST(LinkPlan, ASizeThatCannotBeReadCountsAsNothing) {
  hv::TLinkPlan plan;
  hv::TSearchRec file;
  file.Ino = 5;
  file.Links = 1;
  plan.NameMet(file);
  plan.WouldLink(file, -1);
  EXPECT_EQ(plan.SizeFreed(), 0);
}

}  // namespace
