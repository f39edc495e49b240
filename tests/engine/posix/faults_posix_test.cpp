// Faults during a run made through Linux's own means: other mounts, failing or racing
// system calls through the table in platform/posix/syscalls.h, flags only Linux file
// systems have, a killed process. After each, every name must still exist with its
// content.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/replacebylink.h"
#include "engine/savegameutils.h"
#include "platform/posix/fdhandle.h"
#include "platform/findfile.h"
#include "platform/syscalls.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/recordingrun.h"
#include "tests/support/reasonpairs.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;

const std::string kSave(3000, 's');

ino_t Inode(const TTempTree& tree, const std::string& rel) {
  struct stat st {};
  ::lstat(tree.Path(rel).c_str(), &st);
  return st.st_ino;
}

// Only the names the test wrote: no temporary names left behind.
void ExpectNamesAndContents(const TTempTree& tree, const std::vector<std::pair<std::string, std::string>>& before) {
  EXPECT_EQ(tree.Contents(), before);
}

// A folder on another mount than the chosen folder's is no part of the tree: another
// file system mounted inside it, and a bind mount, which may show a folder from outside
// the tree on the same device. Neither is walked, counted or changed; each is told once.
TEST(Faults, FoldersOnAnotherMountAreLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  for (const std::string kind : {"tmpfs", "bind mount of an outside folder", "bind mount of a folder of the tree"}) {
    SCOPED_TRACE(kind);
    TTempTree tree;
    TTempTree outside;
    tree.Write("a", kSave);
    tree.Write("inner/d", kSave);
    outside.Write("b", kSave);
    outside.Write("c", kSave);
    tree.MakeFolder("m");
    std::optional<hvtest::TTmpfsMount> tmpfs;
    bool bound = false;
    if (kind == "tmpfs") {
      tmpfs.emplace(tree.Path("m"));
      ASSERT_TRUE(tmpfs->Mounted());
      tree.Write("m/b", kSave);
      tree.Write("m/c", kSave);
    } else {
      const std::string source = kind == "bind mount of a folder of the tree" ? tree.Path("inner") : outside.Root();
      bound = ::mount(source.c_str(), tree.Path("m").c_str(), nullptr, MS_BIND, nullptr) == 0;
      ASSERT_TRUE(bound);
    }
    const auto before = tree.Contents();
    const auto outsideListing = outside.Listing();
    // What the mount shows of another tree (the tree's own inner/d is linked).
    const auto mountListing = [&] {
      std::vector<std::pair<std::string, ino_t>> rows;
      for (const char* name : {"b", "c"})
        if (::access(tree.Path(std::string("m/") + name).c_str(), F_OK) == 0)
          rows.emplace_back(name, Inode(tree, std::string("m/") + name));
      return rows;
    };
    const auto mountBefore = mountListing();
    const auto run = RecordRun(tree.RunPath());
    ExpectNamesAndContents(tree, before);
    EXPECT_EQ(mountListing(), mountBefore);
    EXPECT_EQ(outside.Listing(), outsideListing);
    EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                            {tree.Path("m") + "/", hv::TLeftReason::OtherMount}}));
    EXPECT_EQ(run.TotalFileCount, 2);
    EXPECT_EQ(run.DuplicatesReplaced, 1);  // inner/d, linked to a
    EXPECT_EQ(Inode(tree, "a"), Inode(tree, "inner/d"));
    if (bound) ::umount(tree.Path("m").c_str());
  }
}

std::string gFailingName;

ssize_t ReadFailingForOneFile(int fd, void* buffer, size_t count) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n > 0 && std::string(target, static_cast<size_t>(n)).ends_with(gFailingName)) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

TEST(Faults, AnUnreadableFileIsLeftAsItIsAndTheRunCompletes) {
  TTempTree tree;
  for (const char* name : {"a", "b", "c"}) tree.Write(name, kSave);
  gFailingName = "/b";
  hv::TScopedSysCall<decltype(hv::TSysCalls::Read)> failing(&hv::TSysCalls::Read, ReadFailingForOneFile);
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.Completions, 1);
  EXPECT_EQ(run.TotalFileCount, 3);
  EXPECT_EQ(run.Progress.size(), 3u);
  EXPECT_EQ(tree.Read("b"), kSave);
  // b is either the first (then a and c compare against an unreadable file and stay
  // apart, or link to each other) or a copy that cannot be read: never linked.
  EXPECT_NE(Inode(tree, "b"), Inode(tree, "a"));
  EXPECT_NE(Inode(tree, "b"), Inode(tree, "c"));
}

int RenameFails(int, const char*, int, const char*, unsigned) {
  errno = EIO;
  return -1;
}

TEST(Faults, ARenameFailingAfterTheLinkLeavesTheCopyAndNoTemporaryName) {
  TTempTree tree;
  tree.Write("a", kSave);
  tree.Write("b", kSave);
  const auto listing = tree.Listing();
  hv::TScopedSysCall<decltype(hv::TSysCalls::RenameAt)> failing(&hv::TSysCalls::RenameAt, RenameFails);
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(run.DuplicatesReplaced, 0);
}

// A write that lands between the comparison and the replacement must survive it. Each
// hook below does the write from inside the optimizer's next step, then lets it go on.
std::string gHookPath;
std::string gHookBytes;
bool gHookDone = false;

void OverwriteInPlace() {
  if (gHookDone) return;
  gHookDone = true;
  const int fd = ::open(gHookPath.c_str(), O_WRONLY);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later modification time
  ::pwrite(fd, gHookBytes.data(), gHookBytes.size(), 0);
  ::close(fd);
}

int LinkAfterWrite(int oldDir, const char* oldName, int newDir, const char* newName, int flags) {
  OverwriteInPlace();
  return ::linkat(oldDir, oldName, newDir, newName, flags);
}

// As cp -p over the file does: other bytes of the same length, the write time set back.
int LinkAfterRewriteKeepingTime(int oldDir, const char* oldName, int newDir, const char* newName, int flags) {
  if (!gHookDone) {
    gHookDone = true;
    struct stat st {};
    ::lstat(gHookPath.c_str(), &st);
    const int fd = ::open(gHookPath.c_str(), O_WRONLY);
    ::pwrite(fd, gHookBytes.data(), gHookBytes.size(), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
    ::close(fd);
  }
  return ::linkat(oldDir, oldName, newDir, newName, flags);
}

ssize_t ReadThenWrite(int fd, void* buffer, size_t count) {
  const ssize_t n = ::read(fd, buffer, count);
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = ::readlink(link, target, sizeof target - 1);
  if (len > 0 && std::string(target, static_cast<size_t>(len)).ends_with(gFailingName)) OverwriteInPlace();
  return n;
}

int RenameAfterReplacingTheCopy(int oldDir, const char* oldName, int newDir, const char* newName, unsigned flags) {
  if (!gHookDone) {
    gHookDone = true;
    const std::string fresh = gHookPath + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::write(fd, gHookBytes.data(), gHookBytes.size());
    ::close(fd);
    ::rename(fresh.c_str(), gHookPath.c_str());
  }
  return ::renameat2(oldDir, oldName, newDir, newName, flags);
}

struct TRaceCase {
  const char* Name;
  const char* Written;  // the file the racing write goes to
  int Hook;             // 0: in place before the link, 1: new file over the copy before the exchange,
                        // 2: in place before the link, the write time set back
};

TEST(Faults, AWriteBetweenComparisonAndReplacementIsNeverLost) {
  for (const TRaceCase& c : {TRaceCase{"copy written in place", "copy", 0},
                             TRaceCase{"first written in place", "first", 0},
                             TRaceCase{"copy replaced by a new file", "copy", 1},
                             TRaceCase{"copy rewritten keeping its length and write time", "copy", 2}}) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    tree.Write("a", "aaaa");
    tree.Write("b", "aaaa");
    // Which of a and b is met first depends on the folder's order; find out by a dry
    // look at the listing, then aim the write.
    hv::TFdHandle dir = hv::OpenFolder(tree.Root());
    std::vector<hv::TSearchRec> entries;
    hv::ListFolder(dir.Get(), entries);
    std::erase_if(entries, [](const hv::TSearchRec& e) { return e.Name != "a" && e.Name != "b"; });
    const std::string first = entries.at(0).Name, copy = entries.at(1).Name;
    const std::string written = std::string(c.Written) == "first" ? first : copy;
    gHookPath = tree.Path(written);
    gHookBytes = "NEW!";
    gHookDone = false;
    const auto run = [&] {
      if (c.Hook == 0 || c.Hook == 2) {
        hv::TScopedSysCall<decltype(hv::TSysCalls::LinkAt)> hook(
            &hv::TSysCalls::LinkAt, c.Hook == 0 ? LinkAfterWrite : LinkAfterRewriteKeepingTime);
        return RecordRun(tree.RunPath());
      }
      hv::TScopedSysCall<decltype(hv::TSysCalls::RenameAt)> hook(&hv::TSysCalls::RenameAt, RenameAfterReplacingTheCopy);
      return RecordRun(tree.RunPath());
    }();
    ASSERT_TRUE(gHookDone);
    EXPECT_EQ(tree.Read(written), "NEW!");
    EXPECT_EQ(tree.Read(written == first ? copy : first), "aaaa");
    EXPECT_NE(Inode(tree, "a"), Inode(tree, "b"));
    EXPECT_EQ(run.DuplicatesReplaced, 0);
    EXPECT_EQ(tree.Listing().size(), 2u) << "no temporary name left";
  }
}

// An owner or mode given to the copy or to its first file after the tree was listed and
// compared, landed right before the link: the copy keeps its name, its own file and what
// was given, and the first file keeps its own; the copy, compared again as it is now,
// is a content of its own.
TEST(Faults, AnOwnerOrModeGivenBeforeTheReplacementIsSeenThere) {
  struct TGiven {
    const char* Name;
    bool ToCopy;
    bool NeedsRoot;
    std::function<void(const std::string&)> Give;
    std::function<bool(const struct stat&)> Shows;
  };
  const std::vector<TGiven> cases = {
      {"copy made read-only", true, false, [](const std::string& p) { ::chmod(p.c_str(), 0444); },
       [](const struct stat& st) { return (st.st_mode & 07777) == 0444; }},
      {"copy given to another user", true, true, [](const std::string& p) { ::chown(p.c_str(), 4321, 4321); },
       [](const struct stat& st) { return st.st_uid == 4321; }},
      {"first made setuid", false, false, [](const std::string& p) { ::chmod(p.c_str(), 04755); },
       [](const struct stat& st) { return (st.st_mode & 07777) == 04755; }},
      {"first made private", false, false, [](const std::string& p) { ::chmod(p.c_str(), 0600); },
       [](const struct stat& st) { return (st.st_mode & 07777) == 0600; }},
  };
  for (const TGiven& c : cases) {
    if (c.NeedsRoot && ::geteuid() != 0) continue;
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    const std::vector<std::string> order = hvtest::WalkOrder(tree, "", {"a", "b"});
    for (const std::string& name : order) tree.Write(name, kSave);
    const std::string target = c.ToCopy ? order[1] : order[0], other = c.ToCopy ? order[0] : order[1];
    bool given = false;
    hv::TScopedSysCall hook(&hv::TSysCalls::LinkAt, [&](int a, const char* b, int d, const char* e, int f) {
      if (!given) c.Give(tree.Path(target));
      given = true;
      return ::linkat(a, b, d, e, f);
    });
    const auto run = RecordRun(tree.RunPath());
    ASSERT_TRUE(given);
    struct stat t {}, o {};
    ASSERT_EQ(::lstat(tree.Path(target).c_str(), &t), 0);
    ASSERT_EQ(::lstat(tree.Path(other).c_str(), &o), 0);
    EXPECT_NE(t.st_ino, o.st_ino);
    EXPECT_TRUE(c.Shows(t));
    EXPECT_FALSE(c.Shows(o));
    EXPECT_EQ(tree.Read(target), kSave);
    EXPECT_EQ(tree.Read(other), kSave);
    EXPECT_EQ(run.DuplicatesReplaced, 0);
    EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                            {tree.RunPath() + order[1], hv::TLeftReason::OwnerDiffers}}));
    EXPECT_EQ(tree.Listing().size(), 2u) << "no temporary name left";
  }
}

bool SetFlag(const std::string& path, int flag) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= flag, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) ::close(fd);
  return set;
}

void ClearFlags(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags &= ~(FS_APPEND_FL | FS_IMMUTABLE_FL);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0) ::close(fd);
}

// An access list: the owner may read and write, a named user nothing, everyone else
// read (the mode stays 0644, so only the list tells).
std::string AclDenying(uint32_t uid) {
  std::string acl;
  auto put32 = [&](uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&perm), 2);
    put32(id);
  };
  put32(2);  // version
  entry(0x01, 6, 0xffffffff);  // owner
  entry(0x02, 0, uid);         // the named user
  entry(0x04, 4, 0xffffffff);  // group
  entry(0x10, 4, 0xffffffff);  // mask
  entry(0x20, 4, 0xffffffff);  // others
  return acl;
}

// cap_net_raw, permitted and effective.
std::string CapNetRaw() {
  const uint32_t words[5] = {0x02000001, 1u << 13, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(n));
}

ssize_t ListXattrAtMissing(int, const char*, char*, size_t) {
  errno = ENOSYS;
  return -1;
}

ssize_t GetXattrAtMissing(int, const char*, const char*, void*, size_t) {
  errno = ENOSYS;
  return -1;
}

// A copy linked to its first file would take the first's extended attributes (access
// lists, capabilities, the user's own) and flags, and give its own up: it is linked only
// to a first with equal ones, and is otherwise a content of its own. The attributes are
// read by the folder's descriptor where the kernel has the calls for it, else by the
// folder's path under /proc (a kernel before 6.13, as the second round makes it seem):
// each way tells them apart alike.
TEST(Faults, AccessListsCapabilitiesAttributesAndFlagsAreNeverHandedAcross) {
  HV_REQUIRE_BTRFS();
  if (::geteuid() != 0) GTEST_SKIP() << "capabilities and flags need root";
  struct TCase {
    const char* Name;
    bool OnCopy;         // else on the first file
    const char* Attr;    // set on that file (nullptr: none)
    std::string Value;
    int Flag;            // set on that file before its bytes are written (0: none)
    bool BothEqual;      // the same attribute on both: they are linked
  };
  const std::vector<TCase> cases = {
      {"a user attribute on the copy", true, "user.note", "mine", 0, false},
      {"a user attribute on the first", false, "user.note", "mine", 0, false},
      {"equal user attributes on both", true, "user.note", "ours", 0, true},
      {"an access list denying a user on the copy", true, "system.posix_acl_access", AclDenying(4321), 0, false},
      {"an access list on the first", false, "system.posix_acl_access", AclDenying(4321), 0, false},
      {"a capability on the first", false, "security.capability", CapNetRaw(), 0, false},
      {"a capability on the copy", true, "security.capability", CapNetRaw(), 0, false},
      {"a first without copy-on-write", false, nullptr, "", FS_NOCOW_FL, false},
      {"a copy without copy-on-write", true, nullptr, "", FS_NOCOW_FL, false},
  };
  // Once a kernel answered that it has no calls by descriptor, they are not asked again:
  // the round with them comes first.
  for (const bool olderKernel : {false, true})
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (olderKernel ? ", a kernel without the calls by descriptor" : ""));
    std::optional<hv::TScopedSysCall<decltype(hv::TSysCalls::ListXattrAt)>> noList;
    std::optional<hv::TScopedSysCall<decltype(hv::TSysCalls::GetXattrAt)>> noGet;
    if (olderKernel) {
      noList.emplace(&hv::TSysCalls::ListXattrAt, ListXattrAtMissing);
      noGet.emplace(&hv::TSysCalls::GetXattrAt, GetXattrAtMissing);
    }
    TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
    const std::vector<std::string> order = hvtest::WalkOrder(tree, "", {"a", "b"});
    const std::string target = c.OnCopy ? order[1] : order[0];
    for (const std::string& name : order) {
      tree.Write(name, "");
      if (c.Flag == FS_NOCOW_FL && name == target) {
        ASSERT_TRUE(SetFlag(tree.Path(name), c.Flag));
      }
      const int fd = ::open(tree.Path(name).c_str(), O_WRONLY);
      ASSERT_EQ(::write(fd, kSave.data(), kSave.size()), static_cast<ssize_t>(kSave.size()));
      ::close(fd);
    }
    for (const std::string& name : order)
      if (c.Attr && (name == target || c.BothEqual)) {
        ASSERT_EQ(::lsetxattr(tree.Path(name).c_str(), c.Attr, c.Value.data(), c.Value.size(), 0), 0)
            << std::strerror(errno);
      }
    std::vector<std::string> attrs;
    for (const std::string& name : order) attrs.push_back(c.Attr ? Attribute(tree.Path(name), c.Attr) : "");
    const auto run = RecordRun(tree.RunPath());
    EXPECT_EQ(tree.Read(order[0]), kSave);
    EXPECT_EQ(tree.Read(order[1]), kSave);
    for (size_t i = 0; i < order.size(); ++i) {
      if (c.Attr) {
        EXPECT_EQ(Attribute(tree.Path(order[i]), c.Attr), attrs[i]);
      }
    }
    if (c.BothEqual) {
      EXPECT_EQ(Inode(tree, order[0]), Inode(tree, order[1]));
      EXPECT_EQ(run.DuplicatesReplaced, 1);
      EXPECT_TRUE(run.Left.empty());
    } else {
      EXPECT_NE(Inode(tree, order[0]), Inode(tree, order[1]));
      EXPECT_EQ(run.DuplicatesReplaced, 0);
      EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                              {tree.RunPath() + order[1], hv::TLeftReason::OwnerDiffers}}));
    }
  }
}

int gInjectedError = 0;

int LinkFailsWithTheInjectedError(int, const char*, int, const char*, int) {
  errno = gInjectedError;
  return -1;
}

ssize_t ReadOfOneFileFailsWithTheInjectedError(int fd, void* buffer, size_t count) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n > 0 && std::string(target, static_cast<size_t>(n)).ends_with(gFailingName)) {
    errno = gInjectedError;
    return -1;
  }
  return ::read(fd, buffer, count);
}

// Each failure the system gives a link or a read is the copy's reason, in the system's
// words; one failure for want of space does not stop the run.
TEST(Faults, AFailingLinkOrReadIsReportedWithTheSystemsReason) {
  using R = hv::TLeftReason;
  struct TCase {
    bool Read;  // the copy's read fails, else the link
    int Error;
    R Reason;
  };
  for (const TCase c : {TCase{false, ENOSPC, R::NoSpace}, TCase{false, EDQUOT, R::NoSpace},
                        TCase{false, EIO, R::IoError}, TCase{false, EROFS, R::ReadOnlyDrive},
                        TCase{false, ETXTBSY, R::InUse}, TCase{false, EACCES, R::ReadOnly},
                        TCase{true, EIO, R::IoError}, TCase{true, ENOMEM, R::Unreadable}}) {
    SCOPED_TRACE(std::string(c.Read ? "read: " : "link: ") + std::strerror(c.Error));
    TTempTree tree;
    const auto order = hvtest::WalkOrder(tree, "", {"a", "b"});
    tree.Write(order[0], kSave);
    tree.Write(order[1], kSave);
    const auto listing = tree.Listing();
    gInjectedError = c.Error;
    gFailingName = "/" + order[1];
    const auto run = [&] {
      if (c.Read) {
        hv::TScopedSysCall<decltype(hv::TSysCalls::Read)> failing(&hv::TSysCalls::Read,
                                                                  ReadOfOneFileFailsWithTheInjectedError);
        return RecordRun(tree.RunPath());
      }
      hv::TScopedSysCall<decltype(hv::TSysCalls::LinkAt)> failing(&hv::TSysCalls::LinkAt, LinkFailsWithTheInjectedError);
      return RecordRun(tree.RunPath());
    }();
    EXPECT_EQ(tree.Listing(), listing);
    EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, R>>{{tree.Path(order[1]), c.Reason}}));
    EXPECT_FALSE(run.DriveFull);
    EXPECT_EQ(run.Report.size(), 6u);
  }
}

// A drive that takes no new name takes none for the next copy either: after a few refusals
// in a row the pass stops, says why, and the sizes are still measured.
TEST(Faults, AFullDriveEndsTheReplacementPassAfterAFewRefusalsInARow) {
  TTempTree tree;
  for (int i = 0; i < 12; ++i) tree.Write("f" + std::to_string(i), kSave);
  const auto listing = tree.Listing();
  gInjectedError = ENOSPC;
  hv::TScopedSysCall<decltype(hv::TSysCalls::LinkAt)> failing(&hv::TSysCalls::LinkAt, LinkFailsWithTheInjectedError);
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Listing(), listing);
  EXPECT_EQ(run.Completions, 1);
  EXPECT_TRUE(run.DriveFull);
  EXPECT_EQ(run.TotalFileCount, 12);
  // The first file, then three copies refused.
  ASSERT_FALSE(run.Progress.empty());
  EXPECT_EQ(run.Progress.back().first, 4);
  ASSERT_EQ(run.Left.size(), 3u);
  for (const auto& [path, reason] : run.Left) EXPECT_EQ(reason, hv::TLeftReason::NoSpace) << path;
  EXPECT_EQ(run.OriginalSize, run.FinalSize);
  ASSERT_EQ(run.Report.size(), 7u);
  EXPECT_EQ(run.Report[6], "The drive is full: the run stopped early.");
}

TEST(Faults, AFirstFileChangedAfterItsBytesWereHeldIsReadAgain) {
  // a, c, d of one size: c is compared with a (whose bytes are then held), and a is
  // rewritten while d is read; d must be compared with a's new bytes, not the held ones.
  TTempTree tree;
  for (const char* folder : {"x", "y", "z"}) tree.MakeFolder(folder);
  hv::TFdHandle dir = hv::OpenFolder(tree.Root());
  std::vector<hv::TSearchRec> entries;
  hv::ListFolder(dir.Get(), entries);
  std::erase_if(entries, [](const hv::TSearchRec& e) { return e.Name.size() != 1; });
  // The folders in the order the walk meets them.
  const std::string a = entries.at(0).Name + "/a", c = entries.at(1).Name + "/c", d = entries.at(2).Name + "/d";
  tree.Write(a, "aaaa");
  tree.Write(c, "cccc");
  tree.Write(d, "aaaa");
  gHookPath = tree.Path(a);
  gHookBytes = "zzzz";
  gHookDone = false;
  gFailingName = "/" + d;
  hv::TScopedSysCall<decltype(hv::TSysCalls::Read)> hook(&hv::TSysCalls::Read, ReadThenWrite);
  const auto run = RecordRun(tree.RunPath());
  ASSERT_TRUE(gHookDone);
  EXPECT_EQ(tree.Read(a), "zzzz");
  EXPECT_EQ(tree.Read(d), "aaaa");
  EXPECT_NE(Inode(tree, a), Inode(tree, d));
  EXPECT_EQ(run.DuplicatesReplaced, 0);
}

// An immutable or append-only file keeps its name and content; as the first of its
// content, it takes no further name, and the next copy is the first for the later ones,
// as at the link limit. Its reason is told once, on it.
TEST(Faults, ImmutableAndAppendOnlyFilesAreKeptAndTheirCopiesLinkAmongThemselves) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting the immutable flag needs root";
  for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL})
    for (const size_t fixed : {0u, 1u}) {
      SCOPED_TRACE(std::to_string(flag) + (fixed == 0 ? ", the first met" : ", a copy"));
      TTempTree tree;
      const std::vector<std::string> order = hvtest::WalkOrder(tree, "", {"a", "b", "c"});
      for (const std::string& name : order) tree.Write(name, kSave);
      const std::string c = order[fixed];
      if (!SetFlag(tree.Path(c), flag)) GTEST_SKIP() << "the file system takes no such flag";
      const ino_t kept = Inode(tree, c);
      const auto run = RecordRun(tree.RunPath());
      ClearFlags(tree.Path(c));
      EXPECT_EQ(tree.Read(c), kSave);
      EXPECT_EQ(Inode(tree, c), kept);
      EXPECT_EQ(tree.Links(c), 1u);
      std::vector<std::string> others;
      for (const std::string& name : order)
        if (name != c) others.push_back(name);
      EXPECT_EQ(Inode(tree, others[0]), Inode(tree, others[1]));
      EXPECT_EQ(run.DuplicatesReplaced, 1);
      EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                              {tree.RunPath() + c, hv::TLeftReason::Immutable}}));
    }
}

// A folder that takes no removals (append-only, immutable): no name of it can go, so a
// temporary name made there would stay for good. Its copies are left alone, read-only,
// before any name is made, run after run.
TEST(Faults, AFolderThatTakesNoRemovalsIsLeftAloneBeforeAnyNameIsMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "setting the append-only flag needs root";
  for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
    SCOPED_TRACE(flag);
    TTempTree tree;
    const std::vector<std::string> order = hvtest::WalkOrder(tree, "fixed", {"a", "b", "c"});
    for (const std::string& name : order) tree.Write("fixed/" + name, kSave);
    const auto listing = tree.Listing();
    if (!SetFlag(tree.Path("fixed"), flag)) GTEST_SKIP() << "the file system takes no such flag";
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const auto recorded = RecordRun(tree.RunPath());
      EXPECT_EQ(tree.Listing(), listing) << "no name made, none linked";
      EXPECT_EQ(recorded.DuplicatesReplaced, 0);
      std::vector<std::pair<std::string, hv::TLeftReason>> left = recorded.Left;
      std::sort(left.begin(), left.end());
      std::vector<std::pair<std::string, hv::TLeftReason>> expected = {
          {tree.RunPath() + "fixed/" + order[1], hv::TLeftReason::ReadOnly},
          {tree.RunPath() + "fixed/" + order[2], hv::TLeftReason::ReadOnly}};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(left, expected);
    }
    ClearFlags(tree.Path("fixed"));
  }
}

// The path of an open descriptor, for hooks that act on one file.
std::string PathOf(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

nlink_t Links(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_nlink;
}

// A folder moved out of the tree while the run reads one of its files: the run changes
// nothing there any more, neither as the copy's folder nor as the first file's.
// The chosen folder is opened once: renamed away during the measuring pass, with another
// folder renamed to its path (or the link that was chosen re-pointed at another folder),
// the run goes on in the folder it measured, and the other folder, never chosen, is left
// as it was.
TEST(Faults, AnotherFolderPutAtTheChosenPathDuringTheRunIsLeftAlone) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "the chosen link re-pointed" : "the chosen folder renamed away");
    TTempTree base;
    base.Write("saves/a", kSave);
    base.Write("saves/b", kSave);
    base.Write("saves/trigger", "t");
    base.Write("other/x", kSave);
    base.Write("other/y", kSave);
    base.Write("other/sub/z", kSave);
    const std::string chosen = link ? base.Path("link") : base.Path("saves");
    if (link) ASSERT_EQ(::symlink("saves", chosen.c_str()), 0);
    const auto otherListing = [&] {
      const std::string at = link ? "other" : "saves";
      std::vector<std::pair<std::string, ino_t>> rows;
      for (const char* name : {"x", "y", "sub/z"}) rows.emplace_back(name, Inode(base, at + "/" + name));
      return rows;
    };
    bool swapped = false;
    std::vector<std::pair<std::string, ino_t>> otherBefore;
    hv::TScopedSysCall hook(&hv::TSysCalls::StatX, [&](int dir, const char* name, int flags, unsigned mask,
                                                       struct statx* st) {
      if (!swapped && std::string(name) == "trigger") {
        swapped = true;
        if (link) {
          ::unlink(chosen.c_str());
          swapped = ::symlink("other", chosen.c_str()) == 0;
        } else {
          swapped = ::rename(base.Path("saves").c_str(), base.Path("away").c_str()) == 0 &&
                    ::rename(base.Path("other").c_str(), base.Path("saves").c_str()) == 0;
        }
        otherBefore = otherListing();
      }
      return ::statx(dir, name, flags, mask, st);
    });
    const auto run = RecordRun(chosen + "/");
    ASSERT_TRUE(swapped);
    EXPECT_EQ(otherListing(), otherBefore);
    const std::string measured = link ? "saves" : "away";
    EXPECT_EQ(Inode(base, measured + "/a"), Inode(base, measured + "/b"));
    EXPECT_EQ(run.TotalFileCount, 3);
    EXPECT_EQ(run.DuplicatesReplaced, 1);
    EXPECT_EQ(run.Report.at(5), "Unique Files: 2");
  }
}

// A copy in a folder whose path below the chosen folder is longer than the system takes
// whole (4096 bytes) is still found in the tree, and linked; also where the system has no
// openat2 and each folder on the way is opened by itself.
TEST(Faults, ACopyBelowAPathLongerThanTheSystemTakesIsLinked) {
  for (const bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "with openat2" : "without openat2");
    std::optional<hv::TScopedSysCall<decltype(hv::TSysCalls::OpenPathNoLinks)>> without;
    if (!openat2)
      without.emplace(&hv::TSysCalls::OpenPathNoLinks, [](int, const char*) {
        errno = ENOSYS;
        return -1;
      });
    TTempTree tree;
    tree.Write("first", kSave);
    constexpr int kLevels = 400;  // 11 bytes each: 4,400 bytes
    const std::string name = "d123456789";
    std::vector<hv::TFdHandle> chain;
    chain.emplace_back(::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < kLevels; ++i) {
      ASSERT_EQ(::mkdirat(chain.back().Get(), name.c_str(), 0755), 0) << i;
      chain.emplace_back(::openat(chain.back().Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(chain.back().Valid()) << i;
    }
    {
      hv::TFdHandle copy(::openat(chain.back().Get(), "copy", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      ASSERT_EQ(::write(copy.Get(), kSave.data(), kSave.size()), static_cast<ssize_t>(kSave.size()));
    }
    const auto run = RecordRun(tree.RunPath());
    struct stat first {}, copy {};
    ASSERT_EQ(::fstatat(chain.front().Get(), "first", &first, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(::fstatat(chain.back().Get(), "copy", &copy, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(copy.st_ino, first.st_ino);
    EXPECT_EQ(run.DuplicatesReplaced, 1);
    EXPECT_EQ(run.TotalFileCount, 2);
    EXPECT_TRUE(run.Left.empty()) << run.Left.front().first.size() << " " << static_cast<int>(run.Left.front().second);
    // Removed from the bottom up: no path to it is short enough for the tree's own removal.
    ::unlinkat(chain.back().Get(), "copy", 0);
    for (int i = kLevels; i > 0; --i) {
      chain.pop_back();
      ::unlinkat(chain.back().Get(), name.c_str(), AT_REMOVEDIR);
    }
  }
}

TEST(Faults, AFolderMovedOutOfTheTreeIsLeftAlone) {
  for (const bool movedIsFirsts : {false, true}) {
    SCOPED_TRACE(movedIsFirsts ? "the first files' folder moves out" : "the copies' folder moves out");
    TTempTree tree, outside;
    const auto folders = hvtest::WalkOrder(tree, "", {"p", "q"});
    for (const std::string& f : folders) ::unlink(tree.Path(f).c_str());
    const std::string firsts = folders[0], copies = folders[1];
    for (int i = 0; i < 4; ++i) {
      tree.Write(firsts + "/s" + std::to_string(i), std::string(2000 + i, 'a' + i));
      tree.Write(copies + "/s" + std::to_string(i), std::string(2000 + i, 'a' + i));
      tree.Write(copies + "/t" + std::to_string(i), std::string(2000 + i, 'a' + i));
    }
    const std::string moved = movedIsFirsts ? firsts : copies;
    bool done = false;
    hv::TScopedSysCall hook(&hv::TSysCalls::Read, [&](int fd, void* buffer, size_t count) {
      const ssize_t n = ::read(fd, buffer, count);
      if (!done && PathOf(fd).find("/" + copies + "/") != std::string::npos) {
        done = true;
        ::rename(tree.Path(moved).c_str(), outside.Path(moved).c_str());
      }
      return n;
    });
    const auto run = RecordRun(tree.RunPath());
    ASSERT_TRUE(done);
    int outsideFiles = 0;
    for (const auto& row : outside.Listing()) {
      if (row.ends_with(" dir")) continue;
      ++outsideFiles;
      EXPECT_EQ(Links(outside.Path(row.substr(0, row.find(' ')))), 1u) << row;
    }
    EXPECT_EQ(outsideFiles, movedIsFirsts ? 4 : 8);
    EXPECT_EQ(std::count(run.Left.begin(), run.Left.end(),
                         std::make_pair(tree.RunPath() + moved + "/", hv::TLeftReason::MovedOut)),
              1);
    if (movedIsFirsts) {
      // The copies left inside take their own first file.
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Inode(tree, copies + "/s" + std::to_string(i)), Inode(tree, copies + "/t" + std::to_string(i)));
    }
  }
}

// The copies' folder moved out of the tree while the replacement opens the first file's
// folder again (the moment before the link): the move is seen, and nothing outside the
// tree is changed.
TEST(Faults, ACopysFolderMovedOutWhileItsFirstFilesFolderIsOpenedIsLeftAlone) {
  TTempTree tree, outside;
  const auto folders = hvtest::WalkOrder(tree, "", {"p", "q"});
  for (const std::string& f : folders) ::unlink(tree.Path(f).c_str());
  const std::string firsts = folders[0], copies = folders[1];
  for (int i = 0; i < 3; ++i) {
    tree.Write(firsts + "/s" + std::to_string(i), std::string(3000 + i, 'a' + i));
    tree.Write(copies + "/s" + std::to_string(i), std::string(3000 + i, 'a' + i));
  }
  // Both walks open the copies' folder before the replacement pass first needs the
  // first files' folder again.
  int copiesOpened = 0;
  bool moved = false;
  hv::TScopedSysCall hook(&hv::TSysCalls::OpenAt, [&](int dirFd, const char* name, int flags, mode_t mode) {
    if ((flags & O_DIRECTORY) && copies == name) ++copiesOpened;
    if ((flags & O_DIRECTORY) && firsts == name && copiesOpened >= 2 && !moved) {
      moved = true;
      ::rename(tree.Path(copies).c_str(), outside.Path(copies).c_str());
    }
    return ::openat(dirFd, name, flags, mode);
  });
  const auto run = RecordRun(tree.RunPath());
  ASSERT_TRUE(moved);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Links(outside.Path(copies + "/s" + std::to_string(i))), 1u) << i;
  EXPECT_EQ(run.DuplicatesReplaced, 0);
  EXPECT_EQ(std::count(run.Left.begin(), run.Left.end(),
                       std::make_pair(tree.RunPath() + copies + "/", hv::TLeftReason::MovedOut)),
            1);
}

// One name left alone for each reason the run knows, each made by a real file system
// where it can be (read-only, owners, leftovers, a folder moved) and by the system-call
// table where not: each is reported once, with its reason.
TEST(Faults, EveryNameLeftAloneIsReportedOnceWithItsReason) {
  TTempTree tree, outside;
  hvtest::TReasonPairs pairs(tree);
  tree.Write("locked/x", "unseen");
  tree.Write("unlisted/x", "unseen");
  tree.Write("unstated", "unseen");
  const std::string unreadable = pairs.Write("unreadable"), readOnly = pairs.Write("readonly", 0444),
                    immutable = pairs.Write("immutable"), otherMount = pairs.Write("mount"),
                    linkLimit = pairs.Write("limit"), changed = pairs.Write("changed"),
                    owner = pairs.Write("owner", 0600), movedCopy = pairs.Write("moved");
  tree.Write(".hvsave-00000000000000aa-1-00000000000000bb.tmp", "held nowhere else");
  bool movedDone = false, changedDone = false;
  hv::TScopedSysCall open(&hv::TSysCalls::OpenAt, [&](int dir, const char* name, int flags, mode_t mode) {
    if (std::string(name) == "locked") {
      errno = EACCES;
      return -1;
    }
    return ::openat(dir, name, flags, mode);
  });
  hv::TScopedSysCall list(&hv::TSysCalls::ListNames, [&, real = hv::SysCalls().ListNames](
                                                         int dir, hv::TFolderListing& names) {
    if (PathOf(dir).ends_with("/unlisted")) {
      errno = EIO;
      return false;
    }
    return real(dir, names);
  });
  hv::TScopedSysCall stat(&hv::TSysCalls::StatX, [&](int dir, const char* name, int flags, unsigned mask,
                                                     struct statx* st) {
    if (std::string(name) == "unstated") {
      errno = EACCES;
      return -1;
    }
    return ::statx(dir, name, flags, mask, st);
  });
  hv::TScopedSysCall read(&hv::TSysCalls::Read, [&](int fd, void* buffer, size_t count) -> ssize_t {
    const std::string path = PathOf(fd);
    if (path.ends_with("/" + unreadable)) {
      errno = EIO;
      return -1;
    }
    const ssize_t n = ::read(fd, buffer, count);
    if (!changedDone && path.ends_with("/" + changed)) {
      changedDone = true;
      tree.Write("changed/" + changed, "written while the run read it");
    }
    if (!movedDone && path.ends_with("/" + movedCopy)) {
      movedDone = true;
      ::rename(tree.Path("moved").c_str(), outside.Path("moved").c_str());
    }
    return n;
  });
  hv::TScopedSysCall link(&hv::TSysCalls::LinkAt, [&](int a, const char* b, int c, const char* d, int e) {
    if (hv::TemporaryNameMadeFor(d, otherMount)) {
      errno = EXDEV;
      return -1;
    }
    if (hv::TemporaryNameMadeFor(d, linkLimit)) {
      errno = EMLINK;
      return -1;
    }
    return ::linkat(a, b, c, d, e);
  });
  hv::TScopedSysCall rename(&hv::TSysCalls::RenameAt, [&](int a, const char* b, int c, const char* d, unsigned e) {
    if (std::string(d) == immutable) {
      errno = EPERM;
      return -1;
    }
    return ::renameat2(a, b, c, d, e);
  });
  // Compressing: the moved folder's copy, whose first file can no longer be read, is
  // met as a first content, and would be compressed.
  const auto run = RecordRun(tree.RunPath(), true);
  EXPECT_TRUE(movedDone && changedDone);
  std::vector<std::pair<std::string, hv::TLeftReason>> left;
  for (const auto& [path, reason] : run.Left) left.emplace_back(path.substr(tree.RunPath().size()), reason);
  std::sort(left.begin(), left.end());
  using R = hv::TLeftReason;
  std::vector<std::pair<std::string, hv::TLeftReason>> expected = {
      {".hvsave-00000000000000aa-1-00000000000000bb.tmp", R::Leftover},         {"changed/" + changed, R::Changed},
      {"immutable/" + immutable, R::Immutable}, {"limit/" + linkLimit, R::LinkLimit},
      {"locked/", R::Unreadable},               {"mount/" + otherMount, R::OtherMount},
      {"moved/", R::MovedOut},                  {"owner/" + owner, R::OwnerDiffers},
      {"readonly/" + readOnly, R::ReadOnly},    {"unreadable/" + unreadable, R::IoError},
      {"unlisted/", R::Unreadable},             {"unstated", R::Unreadable}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(run.DuplicatesReplaced, 0);
}

TEST(Faults, KillingTheProgramAtAnyMomentLosesNoNameAndNoContent) {
  // The program runs only on a volume it can work on.
  HV_REQUIRE_BTRFS();
  TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  std::mt19937 random(20261216);
  for (int slot = 0; slot < 30; ++slot)
    for (int file = 0; file < 40; ++file)
      tree.Write("Slot" + std::to_string(slot) + "/f" + std::to_string(file),
                 std::string(100 + file * 37, static_cast<char>('a' + file % 7)));
  const auto before = tree.Contents();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int kills = 0;
  for (int round = 0; round < 30 && std::chrono::steady_clock::now() < deadline; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execl(HVSAVE_BINARY, "hvsave", "--yes", tree.Root().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    if (::kill(child, SIGKILL) == 0) ++kills;
    int status;
    ::waitpid(child, &status, 0);
    // Every name still holds its own bytes; a kill between the link and the rename may
    // leave one further name of a first file, which is no loss.
    auto after = tree.Contents();
    std::erase_if(after, [](const auto& entry) { return entry.first.find(".hvsave-") != std::string::npos; });
    ASSERT_EQ(after, before) << "round " << round;
  }
  EXPECT_GT(kills, 0);
  // A run that is not killed removes what the killed ones left.
  RecordRun(tree.RunPath());
  EXPECT_EQ(tree.Contents(), before);
}

}  // namespace
