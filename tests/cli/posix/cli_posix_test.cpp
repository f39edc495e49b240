// The driver on Linux: the run path it hands the optimizer, its body with only the volume
// query replaced, and whole runs of the hvsave binary, refused on an unsuitable drive,
// with the report on btrfs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cliargs.h"
#include "cli/hvsavedriver.h"
#include "engine/programtexts.h"
#include "platform/console.h"
#include "platform/syscalls.h"
#include "platform/volumeinfo.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/saveslots.h"
#include "tests/support/temptree.h"

namespace {

TEST(CliArgs, RunPathAppendsOneSlashLikeTheWindow) {
  EXPECT_EQ(hv::RunPath("saves"), "saves/");
  EXPECT_EQ(hv::RunPath("/home/p/saves//"), "/home/p/saves/");
  EXPECT_EQ(hv::RunPath("/"), "//");
}

TEST(Cli, RefusesAnUnsuitableDriveAndTouchesNothing) {
  hvtest::TTempTree tree;  // the machine's own file system is not btrfs
  tree.Write("a", "same");
  tree.Write("b", "same");
  const auto listing = tree.Listing();
  std::string output;
  EXPECT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--yes", tree.Root()}, &output), 1);
  EXPECT_EQ(output,
            "The selected drive is not compatible with the features of this program.  Please select another one.\n");
  EXPECT_EQ(tree.Listing(), listing);
}

TEST(Cli, PrintsTheSixLineReport) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  tree.Write("a", "");
  tree.Write("b", "");
  std::string output;
  ASSERT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--yes", tree.Root()}, &output), 0);
  EXPECT_EQ(output,
            "Original Size On Disk: 0.00 MB.\n"
            "Final Size On Disk: 0.00 MB.\n"
            "Saved Size On Disk: 0.00 MB.\n"
            "Total Files Processed: 2\n"
            "Duplicate Files Replaced: 1\n"
            "Unique Files: 1\n");
}

// The save slots that the Windows driver test runs over: the same counts there (the sizes
// on disk are btrfs' own here).
TEST(Cli, TheSaveSlotsReportTheCountsOfEverySystem) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  hvtest::WriteSaveSlots(tree);
  std::string output;
  ASSERT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--yes", tree.Root()}, &output), 0) << output;
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(output.substr(start, end - start));
  ASSERT_EQ(lines.size(), 6u) << output;
  EXPECT_TRUE(lines[0].starts_with("Original Size On Disk: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("Final Size On Disk: ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Saved Size On Disk: ")) << lines[2];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), hvtest::SaveSlotsCountLines());
  EXPECT_EQ(tree.Identity("Slot1/world.sav"), tree.Identity("Slot2/backup/world.sav"));
}

// The driver's body on the machine's own file system, with only the volume query
// replaced, as the Windows tests run it under Wine: the same counts.
TEST(HvSaveDriver, WithTheVolumeQueryReplacedCountsTheSaveSlotsAsOnWindows) {
  hvtest::TTempTree tree;
  hvtest::WriteSaveSlots(tree);
  std::string out, err;
  hv::TDriverIo io;
  io.Out = [&](const std::string& text) { out += text; };
  io.Err = [&](const std::string& text) { err += text; };
  io.ReadLine = [](std::string&) { return false; };
  ASSERT_EQ(hv::RunHvSave({"hvsave", "--yes", tree.Root()}, [](const std::string&) { return true; }, io), 0) << err;
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  ASSERT_EQ(lines.size(), 6u) << out;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), hvtest::SaveSlotsCountLines());
  EXPECT_EQ(tree.Links("Slot2/settings.ini"), 3u);
}

// A mount table that cannot be read leaves the drive unknown: the driver says why and
// ends with the status of a folder that cannot be looked at, before anything changes;
// the drive check alone answers that the drive is not suitable.
TEST(HvSaveDriver, AMountTableThatCannotBeReadEndsTheRunWithAClearMessage) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  tree.Write("a", "same");
  tree.Write("b", "same");
  const auto listing = tree.Listing();
  const auto isMountTable = [](int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 && std::string(target, static_cast<size_t>(n)).ends_with("/mountinfo");
  };
  for (const bool inOpen : {false, true}) {
    SCOPED_TRACE(inOpen ? "the open fails" : "a read fails");
    hv::TScopedSysCall read(&hv::TSysCalls::Read, [&](int fd, void* buffer, size_t count) -> ssize_t {
      if (!inOpen && isMountTable(fd)) {
        errno = EIO;
        return -1;
      }
      return ::read(fd, buffer, count);
    });
    hv::TScopedSysCall open(&hv::TSysCalls::OpenAt, [&](int dir, const char* name, int flags, mode_t mode) {
      if (inOpen && std::string(name).ends_with("/mountinfo")) {
        errno = EMFILE;
        return -1;
      }
      return ::openat(dir, name, flags, mode);
    });
    EXPECT_FALSE(hv::VolumeSuitable(tree.RunPath()));
    std::string out, err;
    hv::TDriverIo io;
    io.Out = [&](const std::string& text) { out += text; };
    io.Err = [&](const std::string& text) { err += text; };
    io.ReadLine = [](std::string&) { return false; };
    EXPECT_EQ(hv::RunHvSave({"hvsave", "--yes", tree.Root()}, hv::CheckVolume, io), hv::kExitFolder);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "hvsave: cannot check the drive of '" + tree.Root() + "': the mount table cannot be read: " +
                       hv::SystemErrorText(inOpen ? EMFILE : EIO) + "\n");
    EXPECT_EQ(tree.Listing(), listing);
  }
}

TEST(Cli, WithoutYesAnUnansweredQuestionChangesNothing) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  tree.Write("a", "same");
  tree.Write("b", "same");
  const auto listing = tree.Listing();
  EXPECT_EQ(hvtest::RunProgram({HVSAVE_BINARY, tree.Root()}), 3);
  EXPECT_EQ(tree.Listing(), listing);
}

// A read-only snapshot lies on a volume mounted for writing, but takes no change: it is
// refused as a read-only mount is, before anything else, as the snapshot itself and as a
// folder inside it.
TEST(Cli, AReadOnlySnapshotIsRefusedAsAReadOnlyDriveIs) {
  HV_REQUIRE_BTRFS();
  hvtest::TTempTree tree(hvtest::TBtrfsVolume::Shared().MountPoint());
  const std::string subvolume = tree.Path("saves"), snapshot = tree.Path("snapshot");
  ASSERT_EQ(hvtest::RunProgram({"btrfs", "-q", "subvolume", "create", subvolume}), 0);
  for (const char* name : {"a", "b", "Slot 1/a", "Slot 1/b"}) tree.Write(std::string("saves/") + name, "same");
  ASSERT_EQ(hvtest::RunProgram({"btrfs", "-q", "subvolume", "snapshot", "-r", subvolume, snapshot}), 0);
  struct TDelete {
    std::string Path;
    ~TDelete() { hvtest::RunProgram({"btrfs", "-q", "subvolume", "delete", Path}); }
  } remove{snapshot};
  const auto listing = tree.Listing();
  for (const std::string& folder : {snapshot, snapshot + "/Slot 1"}) {
    SCOPED_TRACE(folder);
    std::string output;
    EXPECT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--yes", folder}, &output), 1);
    EXPECT_EQ(output, std::string(hv::kDriveMessage) + "\n");
    EXPECT_EQ(tree.Listing(), listing);
  }
  // The writable subvolume it was taken of is a suitable drive.
  EXPECT_EQ(hvtest::RunProgram({HVSAVE_BINARY, "--yes", subvolume}), 0);
}

}  // namespace
