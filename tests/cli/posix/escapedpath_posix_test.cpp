// The escaping of the names a run of the hvsave binary writes on standard error: a
// backslash, and the "left: REASON: PATH" lines of --verbose, one per name left alone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cli/escapedpath.h"
#include "engine/runcheck.h"
#include "tests/cli/posix/hvsaverun.h"
#include "tests/cli/posix/stopsafterreads.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/reasonpairs.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::OpenVolume;
using hvtest::PlayerUid;
using hvtest::RunHvsave;
using hvtest::TOutput;
using hvtest::TRun;
using hvtest::TStopsAfterReads;
using hvtest::UnderStrace;

// A backslash is no path separator here, so it is escaped: "a\\b" could not be told from
// an escape otherwise.
TEST(EscapedPath, EscapesABackslash) { EXPECT_EQ(hv::EscapedPath("a\\b"), "a\\\\b"); }

TEST(Cli, VerboseLeavesTheReportAsItIsAndWritesOnlyLeftLines) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree plain(hvtest::TBtrfsVolume::Shared().MountPoint());
  hvtest::TTempTree verbose(hvtest::TBtrfsVolume::Shared().MountPoint());
  for (hvtest::TTempTree* tree : {&plain, &verbose}) {
    tree->Write("a", "same");
    tree->Write("b", "same");
    tree->Write("c", "same", 0444);  // a read-only copy stays as it is
    tree->Write("sub\ndir/d", "same", 0444);
  }
  const TRun without = RunHvsave({"--yes", plain.Root()});
  const TRun with = RunHvsave({"--yes", "--verbose", verbose.Root()});
  EXPECT_EQ(with.Status, hv::kExitDone);
  EXPECT_EQ(with.Out, without.Out);
  EXPECT_EQ(plain.Listing(), verbose.Listing());
  // Each line of standard error is one name left alone, whatever bytes its path holds.
  size_t start = 0;
  while (start < with.Err.size()) {
    const size_t end = with.Err.find('\n', start);
    ASSERT_NE(end, std::string::npos) << with.Err;
    const std::string line = with.Err.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("left: ")) << line;
    EXPECT_NE(line.find(": " + verbose.Root() + "/"), std::string::npos) << line;
    start = end + 1;
  }
}

// Undoes a change a test made to the system (a flag, a mount) when it goes out of scope,
// also when the test fails.
struct TUndo {
  std::function<void()> Undo;
  ~TUndo() {
    if (Undo) Undo();
  }
};

bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

// True when line is the report's line of the size called what: "WHAT Size On Disk: " a
// number of megabytes with two decimals, " MB.".
bool IsSizeLine(const std::string& line, const std::string& what) {
  const std::string head = what + " Size On Disk: ", tail = " MB.";
  if (!line.starts_with(head) || !line.ends_with(tail) || line.size() < head.size() + tail.size()) return false;
  std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (number.starts_with("-")) number.erase(0, 1);
  const size_t point = number.find('.');
  constexpr const char* kDigits = "0123456789";
  return point != std::string::npos && point > 0 && number.size() == point + 3 &&
         number.find_first_not_of(kDigits) == point &&
         number.find_first_not_of(kDigits, point + 1) == std::string::npos;
}

nlink_t LinksOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

// One name for each reason a run leaves a name alone, each made by the real system: the
// player who owns the folder runs hvsave on it, so that a folder or file of root's is
// unreadable; the three that only a change during the run can make (a copy written after
// it was compared, a folder moved out of the tree, and a link the kernel refuses across a
// mount that appeared over a folder after the walk entered it) land while the run stands
// still after reading the copy concerned. A tmpfs mounted inside is left alone whole. Standard error has exactly one line per name; the
// report keeps its six lines.
TEST(Cli, VerboseNamesEveryNameLeftAloneWithItsReason) {
  HV_REQUIRE_ROOT();
  if (hvtest::RunProgram({"strace", "-V"}) != 0) GTEST_SKIP() << "strace is missing";
  // Without extended refs, a folder holds only as many names of one file as one item takes.
  hvtest::TBtrfsVolume volume({"-O", "^extref"}, "", "256M");
  if (!volume.Available()) GTEST_SKIP() << volume.SkipReason();
  OpenVolume(volume);
  hvtest::TTempTree tree(volume.MountPoint()), outside(volume.MountPoint());
  const uid_t player = PlayerUid();

  hvtest::TReasonPairs pairs(tree);
  // The copy's path in the tree.
  auto pair = [&](const std::string& folder) { return folder + "/" + pairs.Write(folder); };
  const std::string plain = pair("plain"), unreadable = pair("unreadable"), readOnly = pair("readonly"),
                    immutable = pair("immutable"), otherMount = pair("mount"), owner = pair("owner"),
                    changed = pair("changed"), moved = pair("moved");
  tree.Write("locked/x", "unseen");
  tree.Write("listonly/x", "listed, never looked at");
  tree.Write(".hvsave-00000000000000aa-1-00000000000000bb.tmp", "held nowhere else");
  tree.MakeFolder("tmpfs");
  hvtest::TTmpfsMount tmpfs(tree.Path("tmpfs"));
  ASSERT_TRUE(tmpfs.Mounted());
  tree.Write("tmpfs/copy", tree.Read(readOnly));

  // The first file of "limit" has as many names in its folder as btrfs takes, made as
  // long as the shortest temporary name (".hvsave-" 16 hex "-" N "-" 16 hex ".tmp", 47
  // bytes) until one more is refused: the copy's temporary name is refused too. btrfs
  // lists a folder in the order its names were made, so the walk meets them all before
  // the copy, as further names of the first file.
  const auto limitOrder = hvtest::WalkOrder(tree, "limit", {"limit-1", "limit-2"});
  const std::string limitFirst = "limit/" + limitOrder[0], limit = "limit/" + limitOrder[1];
  tree.Write(limitFirst, std::string(900, 'l'));
  int extraNames = 0;
  int linkError = 0;
  for (; extraNames < 5000; ++extraNames) {
    std::string name = "name-" + std::to_string(extraNames);
    name.resize(47, '-');
    if (::link(tree.Path(limitFirst).c_str(), tree.Path("limit/" + name).c_str()) != 0) {
      linkError = errno;
      break;
    }
  }
  ASSERT_EQ(linkError, EMLINK) << extraNames;
  tree.Write(limit, std::string(900, 'l'));

  // All the player's, but for what the player must not read; then the flag, which would
  // refuse a change of owner.
  std::error_code error;
  ASSERT_EQ(::chown(tree.Root().c_str(), player, player), 0);
  for (auto it = std::filesystem::recursive_directory_iterator(tree.Root(), error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    ASSERT_EQ(::lchown(it->path().c_str(), player, player), 0) << it->path();
  ASSERT_EQ(::chown(tree.Path("locked").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(tree.Path("locked").c_str(), 0700), 0);
  // Its names can be listed, but not looked at: only the one name is told, not the folder
  // itself or its parent.
  ASSERT_EQ(::chown(tree.Path("listonly").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(tree.Path("listonly").c_str(), 0744), 0);
  ASSERT_EQ(::chown(tree.Path(unreadable).c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(tree.Path(unreadable).c_str(), 0600), 0);
  ASSERT_EQ(::chmod(tree.Path(readOnly).c_str(), 0444), 0);
  ASSERT_EQ(::chmod(tree.Path(owner).c_str(), 0600), 0);
  ASSERT_TRUE(SetImmutable(tree.Path(immutable), true));
  const TUndo mutableAgain{[&] { SetImmutable(tree.Path(immutable), false); }};

  const std::string written(static_cast<size_t>(tree.Read(changed).size()), '!');
  bool bound = false;
  const TUndo unbind{[&] {
    if (bound) ::umount2(tree.Path("mount").c_str(), MNT_DETACH);
  }};
  TStopsAfterReads stops({
      // As the first file is linked beside the copy, once its bytes were compared.
      {tree.Path("changed"),
       [&] {
         // A new save of the same size renamed over the copy's name (one written in place
         // is compared again as it is now, and is then no copy).
         const std::string fresh = tree.Path(changed) + ".new";
         const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         if (fd >= 0 && ::write(fd, written.data(), written.size()) == static_cast<ssize_t>(written.size()))
           ::rename(fresh.c_str(), tree.Path(changed).c_str());
         if (fd >= 0) ::close(fd);
       }},
      {tree.Path(moved), [&] { ::rename(tree.Path("moved").c_str(), outside.Path("moved").c_str()); }},
      // The first file's folder, opened again from the root, is then reached through the
      // new mount; the copy's, open since the walk entered it, is not.
      {tree.Path(otherMount),
       [&] {
         bound = ::mount(tree.Path("mount").c_str(), tree.Path("mount").c_str(), nullptr, MS_BIND, nullptr) == 0;
       }},
  });
  std::vector<std::string> prefix = UnderStrace(stops.Options());
  const std::string id = std::to_string(player);
  prefix.insert(prefix.end(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
  stops.Start();
  const TRun run = RunHvsave({"--yes", "--verbose", tree.Root()}, "", TOutput::Captured, 0, prefix);
  EXPECT_EQ(stops.Finish(), (std::set<std::string>{tree.Path("changed"), tree.Path(moved), tree.Path(otherMount)}));
  EXPECT_EQ(run.Status, hv::kExitDone) << run.Err;

  const std::vector<std::pair<std::string, std::string>> reasons = {
      {"unreadable", "locked/"},
      {"unreadable", "listonly/x"},
      {"unreadable", unreadable},
      {"read-only", readOnly},
      {"immutable", immutable},
      {"other device or mount", otherMount},
      {"other device or mount", "tmpfs/"},
      {"link limit", limit},
      {"changed during the run", changed},
      {"owner or permissions differ", owner},
      {"moved out of the tree", "moved/"},
      {"leftover of an earlier run", ".hvsave-00000000000000aa-1-00000000000000bb.tmp"},
  };
  std::vector<std::string> expected, lines;
  for (const auto& [reason, rel] : reasons) expected.push_back("left: " + reason + ": " + tree.Path(rel));
  for (size_t start = 0, end; (end = run.Err.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(run.Err.substr(start, end - start));
  EXPECT_TRUE(run.Err.empty() || run.Err.back() == '\n') << run.Err;
  std::sort(expected.begin(), expected.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);

  // Every file met at the end: two of each folder's pair but the one moved out and the one
  // in "mount" (by then a mount of its own, as the tmpfs is: neither is walked), and the
  // first file's further names in "limit". The further names count as linked already, as
  // does the plain copy.
  const int total = 2 * 7 + extraNames;
  const int replaced = extraNames + 1;
  std::vector<std::string> report;
  for (size_t start = 0, end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
    report.push_back(run.Out.substr(start, end - start));
  ASSERT_EQ(report.size(), 6u) << run.Out;
  EXPECT_TRUE(IsSizeLine(report[0], "Original")) << report[0];
  EXPECT_TRUE(IsSizeLine(report[1], "Final")) << report[1];
  EXPECT_TRUE(IsSizeLine(report[2], "Saved")) << report[2];
  EXPECT_EQ(report[3], "Total Files Processed: " + std::to_string(total));
  EXPECT_EQ(report[4], "Duplicate Files Replaced: " + std::to_string(replaced));
  EXPECT_EQ(report[5], "Unique Files: " + std::to_string(total - replaced));
  EXPECT_EQ(run.Out.back(), '\n');

  // Each name left alone is as it was; the plain copy is linked.
  EXPECT_EQ(LinksOf(tree.Path(plain)), 2u);
  for (const std::string& rel : {unreadable, readOnly, immutable, otherMount, owner, limit, changed})
    EXPECT_EQ(LinksOf(tree.Path(rel)), 1u) << rel;
  EXPECT_EQ(LinksOf(tree.Path(limitFirst)), static_cast<nlink_t>(extraNames + 1));
  EXPECT_EQ(tree.Read(changed), written);
  EXPECT_EQ(LinksOf(outside.Path(moved)), 1u);
  EXPECT_EQ(LinksOf(tree.Path(".hvsave-00000000000000aa-1-00000000000000bb.tmp")), 1u);
}

}  // namespace
