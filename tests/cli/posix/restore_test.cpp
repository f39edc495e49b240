// Restore on a real btrfs volume, through the driver's body with the console replaced by
// captured text: a run with compression and then a restore give back every name's bytes
// in a file of its own, uncompressed, with its mode and owner; nothing outside changes;
// the space check refuses before any change; a full drive stops it between two files;
// a save written or renamed over a name while it is restored keeps its bytes there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/hvsavedriver.h"
#include "engine/ntfsfile.h"
#include "engine/runcheck.h"
#include "platform/syscalls.h"
#include "platform/volumeinfo.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/runprogram.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::TBtrfsVolume;
using hvtest::TTempTree;

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TRun Hvsave(std::vector<std::string> args, const std::string& answer = "") {
  TRun run;
  hv::TDriverIo io;
  io.Out = [&](const std::string& text) { run.Out += text; };
  io.Err = [&](const std::string& text) { run.Err += text; };
  io.ReadLine = [&](std::string& line) {
    line = answer;
    return !answer.empty();
  };
  args.insert(args.begin(), "hvsave");
  run.Status = hv::RunHvSave(args, hv::CheckVolume, io);
  return run;
}

// The number a report line starting with label gives; -1 when there is no such line.
long Count(const std::string& report, const std::string& label) {
  const size_t at = report.find("\n" + label + ": ");
  if (at == std::string::npos) return -1;
  return std::stol(report.substr(at + label.size() + 3));
}

// What a person sees of each name below root: its bytes, mode, owner and an extended
// attribute; with times, its write time too.
struct TNameState {
  std::string Bytes;
  mode_t Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Note;  // user.note
  int64_t ModifiedNs = 0;
  bool operator==(const TNameState&) const = default;
};

std::map<std::string, TNameState> StateOf(const TTempTree& tree, bool withTimes = false) {
  std::map<std::string, TNameState> state;
  for (const auto& [rel, bytes] : tree.Contents()) {
    struct stat st {};
    EXPECT_EQ(::lstat(tree.Path(rel).c_str(), &st), 0) << rel;
    char note[64];
    const ssize_t got = ::lgetxattr(tree.Path(rel).c_str(), "user.note", note, sizeof note);
    state[rel] = TNameState{bytes, st.st_mode & 07777, st.st_uid, st.st_gid,
                            got > 0 ? std::string(note, static_cast<size_t>(got)) : "",
                            withTimes ? st.st_mtim.tv_sec * int64_t{1000000000} + st.st_mtim.tv_nsec : 0};
  }
  return state;
}

// Every name below root whose file has another name, anywhere.
std::vector<std::string> SharedNames(const TTempTree& tree) {
  std::vector<std::string> shared;
  for (const auto& [rel, bytes] : tree.Contents())
    if (tree.Links(rel) != 1) shared.push_back(rel);
  return shared;
}

void ExpectNoTemporaryName(const TTempTree& tree) {
  for (const std::string& row : tree.Listing()) EXPECT_EQ(row.find(".hvsave-"), std::string::npos) << row;
}

// The lines compsize gives for the files below path, one per compression type met; empty
// when compsize is missing.
std::string Compsize(const std::string& path) {
  std::string output;
  if (hvtest::RunProgram({"compsize", "-b", path}, &output) != 0) return "";
  return output;
}

bool HasCompsize() { return hvtest::RunProgram({"compsize", "--help"}) == 0 || hvtest::RunProgram({"compsize", "-h"}) == 0; }

int64_t ChangeTime(const struct stat& st) { return st.st_ctim.tv_sec * int64_t{1000000000} + st.st_ctim.tv_nsec; }

int64_t SizeOnDisk(const std::string& path) {
  uint32_t high = 0;
  const uint32_t low = hv::GetCompressedSize(path, high);
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Names of one file in the tree's root, in the order a walk meets them: made in that
// order, so that a file system that lists names in the order they were made keeps it.
std::vector<std::string> SharedInWalkOrder(TTempTree& tree, const std::vector<std::string>& names,
                                           const std::string& bytes) {
  const std::vector<std::string> order = hvtest::WalkOrder(tree, "", names);
  for (const std::string& name : order) tree.Remove(name);
  tree.Write(order[0], bytes);
  for (size_t i = 1; i < order.size(); ++i) tree.HardLink(order[0], order[i]);
  return order;
}

// A save tree with copies the run links (equal bytes, owner and mode), copies it leaves
// (another mode, another owner, read-only), unique files and a left-out folder.
void WriteSaves(TTempTree& tree) {
  const std::string slot = hvtest::Compressible(300 << 10), other = hvtest::Compressible(70000) + "other";
  for (const char* rel : {"Slot 1/save.dat", "Slot 2/save.dat", "Slot 3/save.dat", "Backup/Slot 1/save.dat"})
    tree.Write(rel, slot, 0640);
  tree.Write("Slot 1/options.ini", other);
  tree.Write("Slot 2/options.ini", other);
  tree.Write("Slot 3/options.ini", other, 0600);  // another mode: a content of its own
  tree.Write("Slot 2/pinned.dat", slot, 0440);      // read-only: left alone by the run
  tree.Write("Current/save.dat", slot);             // left out
  tree.Write("name \xff with a byte that is no UTF-8", other);
  tree.Write("unique.dat", hvtest::Bytes(50000, 3));
  tree.Write("empty", "");
  tree.Write("Slot 1/also empty", "");
  // Copies with an extended attribute alike, which the run links.
  for (const char* rel : {"Notes/a.txt", "Notes/b.txt"}) {
    tree.Write(rel, "a note of the player's");
    ASSERT_EQ(::setxattr(tree.Path(rel).c_str(), "user.note", "kept", 4, 0), 0);
  }
  if (::geteuid() == 0) {
    // Another owner's file with two names, and a copy of it.
    tree.Write("Slot 3/theirs.dat", other, 0600);
    EXPECT_TRUE(tree.GiveOtherOwner("Slot 3/theirs.dat"));
    tree.HardLink("Slot 3/theirs.dat", "Slot 3/theirs too.dat");
    tree.Write("Slot 1/theirs.dat", other, 0600);
    EXPECT_TRUE(tree.GiveOtherOwner("Slot 1/theirs.dat"));
  }
}

// A run with compression, then a restore, with compression going or kept: the names as
// they were, each its own file, the run's links all undone and counted alike, and the
// tree as a plain copy would be stored (nothing compressed, or the compression kept).
// Done twice, the second restore finds nothing to do.
TEST(Restore, UndoesARunWithCompression) {
  HV_REQUIRE_BTRFS();
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "compression kept" : "compression switched off");
    TTempTree outside(TBtrfsVolume::Shared().MountPoint());
    outside.Write("elsewhere.dat", hvtest::Compressible(300 << 10));
    const auto outsideBefore = StateOf(outside);
    TTempTree tree(TBtrfsVolume::Shared().MountPoint());
    WriteSaves(tree);
    const auto before = StateOf(tree);

    const TRun run = Hvsave({"--compress", "--yes", tree.Root()});
    ASSERT_EQ(run.Status, hv::kExitDone) << run.Err;
    const long linked = Count("\n" + run.Out, "Duplicate Files Replaced");
    ASSERT_GT(linked, 3) << run.Out;
    ASSERT_EQ(StateOf(tree), before);
    ASSERT_FALSE(SharedNames(tree).empty());
    const auto afterRun = StateOf(tree, true);
    ASSERT_LT(SizeOnDisk(tree.Path("Slot 1/save.dat")), 300 << 10);
    std::map<std::string, int64_t> storedAfterRun;
    for (const auto& [rel, bytes] : tree.Contents()) storedAfterRun[rel] = SizeOnDisk(tree.Path(rel));

    std::vector<std::string> args = {"--restore", "--yes", tree.Root()};
    if (keep) args.insert(args.begin() + 1, "--keep-compression");
    const TRun restore = Hvsave(args);
    ASSERT_EQ(restore.Status, hv::kExitDone) << restore.Err;
    EXPECT_EQ(Count("\n" + restore.Out, "Names Given A File Of Their Own"), linked) << restore.Out;
    EXPECT_EQ(Count("\n" + restore.Out, "Total Files Processed"), Count("\n" + run.Out, "Total Files Processed"));
    if (keep)
      EXPECT_EQ(Count("\n" + restore.Out, "Files Uncompressed"), 0) << restore.Out;
    else
      EXPECT_GT(Count("\n" + restore.Out, "Files Uncompressed"), 0) << restore.Out;
    // The names' own bytes, modes, owners and attributes, and the times the run left them.
    EXPECT_EQ(StateOf(tree), before);
    EXPECT_EQ(StateOf(tree, true), afterRun);
    EXPECT_EQ(SharedNames(tree), std::vector<std::string>{});
    EXPECT_EQ(StateOf(outside), outsideBefore);
    ExpectNoTemporaryName(tree);
    // As a plain copy would be stored: each name's data as its file's was after the run,
    // or written uncompressed.
    for (const auto& [rel, bytes] : tree.Contents())
      EXPECT_EQ(SizeOnDisk(tree.Path(rel)), keep ? storedAfterRun[rel] : static_cast<int64_t>(bytes.size())) << rel;
    if (!keep && HasCompsize()) {
      const std::string table = Compsize(tree.Root());
      EXPECT_EQ(table.find("zstd"), std::string::npos) << table;
      EXPECT_NE(table.find("none"), std::string::npos) << table;
    }

    // Nothing is left to do: nothing changes, not even a change time.
    std::map<std::string, std::pair<ino_t, int64_t>> stamps;
    for (const auto& [rel, bytes] : tree.Contents()) {
      struct stat st {};
      ::lstat(tree.Path(rel).c_str(), &st);
      stamps[rel] = {st.st_ino, ChangeTime(st)};
    }
    const TRun again = Hvsave(args);
    ASSERT_EQ(again.Status, hv::kExitDone) << again.Err;
    EXPECT_EQ(Count("\n" + again.Out, "Names Given A File Of Their Own"), 0) << again.Out;
    EXPECT_EQ(Count("\n" + again.Out, "Files Uncompressed"), 0) << again.Out;
    for (const auto& [rel, stamp] : stamps) {
      struct stat st {};
      ::lstat(tree.Path(rel).c_str(), &st);
      EXPECT_EQ(std::make_pair(st.st_ino, ChangeTime(st)), stamp) << rel;
    }
  }
}

// A file with a name outside the tree keeps it: the name met first in the tree keeps the
// file, the others get their own; so does a name in a left-out folder.
TEST(Restore, ANameOutsideTheTreeStaysWithTheNameKept) {
  HV_REQUIRE_BTRFS();
  TTempTree outside(TBtrfsVolume::Shared().MountPoint());
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  const std::vector<std::string> order = SharedInWalkOrder(tree, {"first", "second", "third"}, "the shared save");
  tree.HardLink(order[0], "Current/kept too");
  ASSERT_EQ(::link(tree.Path(order[0]).c_str(), outside.Path("outside").c_str()), 0);
  const TRun restore = Hvsave({"--restore", "--yes", tree.Root()});
  ASSERT_EQ(restore.Status, hv::kExitDone) << restore.Err;
  EXPECT_EQ(Count("\n" + restore.Out, "Names Given A File Of Their Own"), 2) << restore.Out;
  EXPECT_EQ(tree.Identity(order[0]), outside.Identity("outside"));
  EXPECT_EQ(tree.Identity("Current/kept too"), outside.Identity("outside"));
  EXPECT_EQ(outside.Links("outside"), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(tree.Links(order[i]), 1u) << order[i];
    EXPECT_EQ(tree.Read(order[i]), "the shared save");
  }
}

// A tree where no two names share a file: zeros, and nothing changes.
TEST(Restore, NothingSharedReportsZerosAndChangesNothing) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  tree.Write("a/save", "one");
  tree.Write("b/save", "one");
  tree.Write("c", "");
  const auto listing = tree.Listing();
  const TRun dry = Hvsave({"--restore", "--dry-run", tree.Root()});
  ASSERT_EQ(dry.Status, hv::kExitDone) << dry.Err;
  const TRun restore = Hvsave({"--restore", "--yes", tree.Root()});
  ASSERT_EQ(restore.Status, hv::kExitDone) << restore.Err;
  EXPECT_EQ(restore.Out,
            "Original Size On Disk: 0.00 MB.\nFinal Size On Disk: 0.00 MB.\nTotal Files Processed: 3\n"
            "Names Given A File Of Their Own: 0\nFiles Uncompressed: 0\n");
  EXPECT_TRUE(dry.Out.starts_with(restore.Out)) << dry.Out;
  EXPECT_EQ(tree.Listing(), listing);
}

// The question names the folder and what will happen; anything but yes changes nothing.
// A dry run asks nothing and tells each step with --verbose.
TEST(Restore, AsksFirstAndADryRunChangesNothing) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  tree.Write("a", "shared");
  tree.HardLink("a", "b");
  const auto listing = tree.Listing();
  const TRun no = Hvsave({"--restore", tree.Root()}, "n");
  EXPECT_EQ(no.Status, hv::kExitNotConfirmed);
  EXPECT_EQ(no.Out, "");
  EXPECT_NE(no.Err.find("Folder: '" + tree.Root() + "'\nThis will give every file in this folder and all "
                        "subfolders that shares its data with another file a copy of its own, and switch "
                        "compression off.\n1 name gets a file of its own, 0 files are uncompressed; this needs "
                        "about "),
            std::string::npos)
      << no.Err;
  const TRun dry = Hvsave({"--restore", "--dry-run", "--verbose", tree.Root()});
  EXPECT_EQ(dry.Status, hv::kExitDone);
  EXPECT_NE(dry.Err.find("would give a file of its own: " + tree.Path("b") + "\n"), std::string::npos) << dry.Err;
  EXPECT_NE(dry.Out.find("Names Given A File Of Their Own: 1\n"), std::string::npos) << dry.Out;
  EXPECT_TRUE(std::regex_search(dry.Out, std::regex("\nRestoring needs about [0-9,]+\\.[0-9]{2} MB of free space; "
                                                    "this drive has [0-9,]+\\.[0-9]{2} MB free\\.\n$")))
      << dry.Out;
  EXPECT_EQ(tree.Listing(), listing);
}

// --restore takes no --compress, and --keep-compression only with --restore.
TEST(Restore, CompressAndKeepCompressionAloneAreUsageErrors) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--restore", "--compress", "/tmp"},
                                               std::vector<std::string>{"--keep-compression", "/tmp"}}) {
    const TRun run = Hvsave(args);
    EXPECT_EQ(run.Status, hv::kExitUsage) << args[0];
    EXPECT_EQ(run.Out, "");
  }
}

// On a small volume whose data is stored compressed, a restore that switches compression
// off needs more room than there is: it is refused before any change, naming both sizes.
TEST(Restore, ARestoreThatCannotFitIsRefusedBeforeAnyChange) {
  TBtrfsVolume small({}, "compress=zstd", "128M");
  if (!small.Available()) GTEST_SKIP() << small.SkipReason();
  TTempTree tree(small.MountPoint());
  const std::string save = hvtest::Compressible(72 << 20);
  for (int i = 0; i < 2; ++i) tree.Write("save" + std::to_string(i), save);
  tree.HardLink("save0", "copy of save0");
  {
    const int mount = ::open(small.MountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(mount);
    ::close(mount);
  }
  ASSERT_LT(SizeOnDisk(tree.Path("save0")), 10 << 20);
  std::map<std::string, int64_t> changed;
  for (const auto& [rel, bytes] : tree.Contents()) {
    struct stat st {};
    ::lstat(tree.Path(rel).c_str(), &st);
    changed[rel] = ChangeTime(st);
  }
  const TRun restore = Hvsave({"--restore", "--yes", tree.Root()});
  EXPECT_EQ(restore.Status, hv::kExitNoSpace) << restore.Err;
  EXPECT_EQ(restore.Out, "");
  EXPECT_TRUE(std::regex_match(restore.Err, std::regex("hvsave: Restoring needs about 1[0-9]{2}\\.[0-9]{2} MB of free "
                                                       "space; this drive has [0-9]{1,3}\\.[0-9]{2} MB free\\. "
                                                       "Nothing was changed\\.\n")))
      << restore.Err;
  for (const auto& [rel, time] : changed) {
    struct stat st {};
    ::lstat(tree.Path(rel).c_str(), &st);
    EXPECT_EQ(ChangeTime(st), time) << rel;
  }
  EXPECT_EQ(tree.Links("save0"), 2u);
  EXPECT_LT(SizeOnDisk(tree.Path("save1")), 10 << 20);
  // Keeping compression, clones serve: it fits.
  const TRun kept = Hvsave({"--restore", "--keep-compression", "--yes", tree.Root()});
  EXPECT_EQ(kept.Status, hv::kExitDone) << kept.Err;
  EXPECT_EQ(tree.Links("save0"), 1u);
}

// The drive fills up mid-way (here the system-call table refuses the third clone and
// every write for want of space): the restore stops between two files, what it did stays
// done, the rest is as it was, no temporary name stays, and it says so.
TEST(Restore, AFullDriveStopsItCleanlyBetweenTwoFiles) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) names.push_back("save" + std::to_string(i));
  const std::vector<std::string> order = SharedInWalkOrder(tree, names, "the save");
  const auto contents = tree.Contents();
  int clones = 0;
  auto realIoctl = hv::SysCalls().Ioctl;
  hv::TScopedSysCall refuseClones(&hv::TSysCalls::Ioctl, [&](int fd, unsigned long request, void* argument) {
    if (request == FICLONE && ++clones >= 3) {
      errno = ENOSPC;
      return -1;
    }
    return realIoctl(fd, request, argument);
  });
  hv::TScopedSysCall refuseWrites(&hv::TSysCalls::Write, [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  const TRun restore = Hvsave({"--restore", "--yes", "--verbose", tree.Root()});
  EXPECT_EQ(restore.Status, hv::kExitDriveFull) << restore.Err;
  EXPECT_EQ(Count("\n" + restore.Out, "Names Given A File Of Their Own"), 2) << restore.Out;
  EXPECT_TRUE(restore.Out.ends_with("\nThe drive is full: the restore stopped early.\n")) << restore.Out;
  EXPECT_EQ(restore.Err, "left: no space left on the drive: " + tree.Path(order[3]) +
                             "\nhvsave: the drive is full: the restore stopped early, the names after that point "
                             "were not restored\n");
  EXPECT_EQ(tree.Contents(), contents);
  ExpectNoTemporaryName(tree);
  for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(tree.Links(order[i]), i <= 2 ? 1u : 4u) << order[i];
}

// Another program saves over the name being restored, by a rename or in place, at the
// moment its new file is made or right before the new file takes the name: the name
// holds the newest save, the first name what it held, and nothing stays behind. Saved in
// place right before the exchange and again right after it, the first save went into the
// shared file (the first name holds it) and the second into the new file.
TEST(Restore, ASaveOverTheNameMeanwhileKeepsItsBytes) {
  HV_REQUIRE_BTRFS();
  // BeforeTheWayBack: written before the exchange, which the check after it sees, and
  // again, through the name that holds the new file then, right before the way back.
  enum class TMoment { Create, Exchange, AroundExchange, BeforeTheWayBack };
  for (const TMoment moment : {TMoment::Create, TMoment::Exchange, TMoment::AroundExchange, TMoment::BeforeTheWayBack})
    for (const bool inPlace : {true, false}) {
      if ((moment == TMoment::AroundExchange || moment == TMoment::BeforeTheWayBack) && !inPlace) continue;
      SCOPED_TRACE(std::string(moment == TMoment::Create           ? "as the new file is made"
                               : moment == TMoment::Exchange       ? "right before the exchange"
                               : moment == TMoment::AroundExchange ? "right before and after the exchange"
                                                                   : "right before the exchange and the way back") +
                   (inPlace ? ", written in place" : ", renamed over"));
      TTempTree tree(TBtrfsVolume::Shared().MountPoint());
      const std::vector<std::string> order = SharedInWalkOrder(tree, {"first", "second"}, "the older save");
      const std::string name = tree.Path(order[1]);
      const auto save = [&](const std::string& bytes = "the newest save") {
        if (inPlace) {
          const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
          ::close(fd);
        } else {
          tree.Write("newest", "the newest save");
          ASSERT_EQ(::rename(tree.Path("newest").c_str(), name.c_str()), 0);
        }
      };
      bool saved = false;
      int exchanges = 0;
      auto realOpen = hv::SysCalls().OpenAt;
      auto realRename = hv::SysCalls().RenameAt;
      hv::TScopedSysCall onCreate(&hv::TSysCalls::OpenAt, [&](int dir, const char* file, int flags, mode_t mode) {
        if (moment == TMoment::Create && ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) && !saved) {
          saved = true;
          save();
        }
        return realOpen(dir, file, flags, mode);
      });
      hv::TScopedSysCall onExchange(
          &hv::TSysCalls::RenameAt, [&](int from, const char* a, int to, const char* b, unsigned flags) {
            if ((flags & RENAME_EXCHANGE) && ++exchanges == 2 && moment == TMoment::BeforeTheWayBack) save();
            if (moment != TMoment::Create && (flags & RENAME_EXCHANGE) && !saved) {
              saved = true;
              save(moment == TMoment::Exchange ? "the newest save" : "an earlier save");
              if (moment == TMoment::BeforeTheWayBack) return realRename(from, a, to, b, flags);
              const int result = realRename(from, a, to, b, flags);
              if (moment == TMoment::AroundExchange) save();
              return result;
            }
            return realRename(from, a, to, b, flags);
          });
      const TRun restore = Hvsave({"--restore", "--yes", "--verbose", tree.Root()});
      EXPECT_EQ(restore.Status, hv::kExitDone) << restore.Err;
      EXPECT_TRUE(saved);
      EXPECT_EQ(restore.Err, "left: changed during the run: " + name + "\n");
      EXPECT_EQ(Count("\n" + restore.Out, "Names Given A File Of Their Own"), 0) << restore.Out;
      if (moment == TMoment::BeforeTheWayBack) {
        // The names went back before the second save was seen: it stays under the
        // temporary name, where a later run finds it as bytes no other name holds.
        EXPECT_EQ(exchanges, 2);
        EXPECT_EQ(tree.Read(order[1]), "an earlier save");
        EXPECT_EQ(tree.Read(order[0]), "an earlier save");
        std::vector<std::string> temporary;
        for (const auto& [rel, bytes] : tree.Contents())
          if (rel.find(".hvsave-") != std::string::npos) temporary.push_back(bytes);
        EXPECT_EQ(temporary, std::vector<std::string>{"the newest save"});
        continue;
      }
      EXPECT_EQ(tree.Read(order[1]), "the newest save");
      EXPECT_EQ(tree.Read(order[0]), moment == TMoment::AroundExchange ? "an earlier save"
                                     : inPlace                         ? "the newest save"
                                                                       : "the older save");
      ExpectNoTemporaryName(tree);
    }
}

// A file system without the exchange (refused with EINVAL, which btrfs never does, so the
// seam refuses it): each new file takes its name by the run's way instead, with the same
// result, an extended attribute and the mode kept, and no temporary name left.
TEST(Restore, WithoutTheExchangeEachNameStillGetsAFileOfItsOwn) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  const std::vector<std::string> order = SharedInWalkOrder(tree, {"a", "b", "c"}, "a shared save");
  ASSERT_EQ(::setxattr(tree.Path(order[0]).c_str(), "user.note", "kept", 4, 0), 0);
  ASSERT_EQ(::chmod(tree.Path(order[0]).c_str(), 0640), 0);
  const auto before = StateOf(tree, true);
  int refused = 0;
  auto realRename = hv::SysCalls().RenameAt;
  hv::TScopedSysCall noExchange(
      &hv::TSysCalls::RenameAt, [&](int from, const char* a, int to, const char* b, unsigned flags) {
        if (flags & RENAME_EXCHANGE) {
          ++refused;
          errno = EINVAL;
          return -1;
        }
        return realRename(from, a, to, b, flags);
      });
  const TRun restore = Hvsave({"--restore", "--yes", "--verbose", tree.Root()});
  EXPECT_EQ(restore.Status, hv::kExitDone) << restore.Err;
  EXPECT_EQ(restore.Err, "");
  EXPECT_GT(refused, 0);
  EXPECT_EQ(Count("\n" + restore.Out, "Names Given A File Of Their Own"), 2) << restore.Out;
  EXPECT_EQ(StateOf(tree, true), before);
  EXPECT_TRUE(SharedNames(tree).empty());
  ExpectNoTemporaryName(tree);
}

}  // namespace
