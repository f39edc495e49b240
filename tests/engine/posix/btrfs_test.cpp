// Volume checks, compression and size on disk on a real loop-mounted btrfs volume.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/xattr.h>

#include <map>
#include <string>

#include "engine/ntfsfile.h"
#include "engine/savegameutils.h"
#include "platform/posix/btrfsfile.h"
#include "platform/posix/fdhandle.h"
#include "tests/support/btrfsvolume.h"
#include "tests/support/recordingrun.h"
#include "tests/support/runprogram.h"
#include "tests/support/temptree.h"
#include "tests/support/testbytes.h"

namespace {

using hvtest::TBtrfsVolume;
using hvtest::Compressible;
using hvtest::TTempTree;

int64_t SizeOnDisk(const std::string& path) {
  uint32_t high = 7;
  const uint32_t low = hv::GetCompressedSize(path, high);
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

TEST(CheckDrive, OnlyAWritableBtrfsVolumeIsSuitable) {
  HV_REQUIRE_BTRFS();
  hv::THVSaveGameOpt sopt(nullptr);
  TTempTree onBtrfs(TBtrfsVolume::Shared().MountPoint());
  EXPECT_TRUE(sopt.CheckDrive(onBtrfs.RunPath()));
  TTempTree onRoot;  // the machine's own file system (ext4 here)
  EXPECT_FALSE(sopt.CheckDrive(onRoot.RunPath()));
  EXPECT_FALSE(sopt.CheckDrive("/dev/shm/"));
  EXPECT_FALSE(sopt.CheckDrive("/no/such/folder/"));
}

TEST(CheckDrive, NoDataCowAndReadOnlyMountsAreUnsuitable) {
  for (const char* options : {"nodatacow", "ro"}) {
    SCOPED_TRACE(options);
    TBtrfsVolume volume({}, options, "128M");
    if (!volume.Available()) GTEST_SKIP() << volume.SkipReason();
    hv::THVSaveGameOpt sopt(nullptr);
    EXPECT_FALSE(sopt.CheckDrive(volume.MountPoint() + "/"));
  }
}

TEST(NtfsFile, SizeOnDiskOfOrdinaryAndCompressedFiles) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  tree.Write("ten", "0123456789");
  uint32_t high = 99;
  EXPECT_EQ(hv::GetCompressedSize(tree.Path("ten"), high), 10u);
  EXPECT_EQ(high, 0u);

  const std::string data = Compressible(4 << 20);
  tree.Write("big", data);
  EXPECT_EQ(SizeOnDisk(tree.Path("big")), static_cast<int64_t>(data.size()));
  ASSERT_TRUE(hv::SetFileCompression(tree.Path("big"), true));
  EXPECT_LT(SizeOnDisk(tree.Path("big")), static_cast<int64_t>(data.size()) / 4);
  EXPECT_EQ(tree.Read("big"), data);

  if (hv::SetFileCompression(tree.Path("big"), false)) {
    EXPECT_EQ(SizeOnDisk(tree.Path("big")), static_cast<int64_t>(data.size()));
  }
  EXPECT_EQ(tree.Read("big"), data);
  EXPECT_EQ(hv::GetCompressedSize(tree.Path("missing"), high), hv::kInvalidFileSize);
}

// More extents than one answer of the extent search holds: each is counted once, none left out.
TEST(NtfsFile, SizeOnDiskOfACompressedFileWithThousandsOfExtents) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  tree.Write("sparse", "");
  const std::string path = tree.Path("sparse");
  ASSERT_EQ(::setxattr(path.c_str(), "btrfs.compression", "zstd", 4, 0), 0);
  hv::TFdHandle fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.Valid());
  // 8 KiB of zeros every 16 KiB: the holes keep the pieces apart, and each compresses
  // into one 4 KiB sector, all but a few (the file system keeps some uncompressed).
  constexpr int kPieces = 3000;
  const std::string zeros(8192, '\0');
  for (int i = 0; i < kPieces; ++i)
    ASSERT_EQ(::pwrite(fd.Get(), zeros.data(), zeros.size(), static_cast<off_t>(i) * 16384), 8192);
  ASSERT_EQ(::fsync(fd.Get()), 0);
  const int64_t size = SizeOnDisk(path);
  EXPECT_GE(size, int64_t{kPieces} * 4096);
  EXPECT_LE(size, int64_t{kPieces} * 4096 * 102 / 100);
}

TEST(NtfsFile, CompressionIsRefusedOffBtrfs) {
  TTempTree tree;  // ext4 takes the compression flag and compresses nothing
  tree.Write("f", Compressible(100000));
  EXPECT_FALSE(hv::SetFileCompression(tree.Path("f"), true));
  EXPECT_FALSE(hv::SetFileCompression(tree.Path("missing"), true));
}

TEST(NtfsFile, MakeHardLinkNeverReplacesAName) {
  TTempTree tree;
  tree.Write("a", "first");
  tree.Write("b", "second");
  EXPECT_FALSE(hv::MakeHardLink(tree.Path("b"), tree.Path("a")));
  EXPECT_EQ(tree.Read("b"), "second");
  EXPECT_TRUE(hv::MakeHardLink(tree.Path("c"), tree.Path("a")));
  EXPECT_EQ(tree.Read("c"), "first");
  EXPECT_FALSE(hv::MakeHardLink(tree.Path("d"), tree.Path("missing")));
}

TEST(Compression, UniqueFilesAreCompressedAndTheReportShowsIt) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  const std::string data = Compressible(2 << 20);
  tree.Write("slot1/world", data);
  tree.Write("slot2/world", data);
  tree.Write("slot1/player", Compressible(300000) + "x");
  const auto run = hvtest::RecordRun(tree.RunPath(), true);
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_LT(run.FinalSize, run.OriginalSize / 4);
  EXPECT_EQ(tree.Read("slot2/world"), data);
  uint32_t high;
  EXPECT_EQ(run.FinalSize, SizeOnDisk(tree.Path("slot1/world")) + SizeOnDisk(tree.Path("slot1/player")));
  (void)high;
}

TEST(Compression, AFileAlreadyMarkedCompressedIsNotRewritten) {
  HV_REQUIRE_BTRFS();
  TTempTree tree(TBtrfsVolume::Shared().MountPoint());
  const std::string data = Compressible(1 << 20);
  tree.Write("marked", data);
  // Written out first: data still in memory when the flag is set would be written
  // compressed.
  hv::TFdHandle written(::open(tree.Path("marked").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::fsync(written.Get()), 0);
  // The flag is set, but the data written before it stays as it is on disk.
  ASSERT_EQ(::setxattr(tree.Path("marked").c_str(), "btrfs.compression", "zstd", 4, 0), 0);
  const auto run = hvtest::RecordRun(tree.RunPath(), true);
  EXPECT_EQ(run.FinalSize, static_cast<int64_t>(data.size()));
}

// Without the extref feature one folder holds only a few hundred names of one file.
TEST(LinkLimit, ACopyPastTheLimitBecomesTheFirstForLaterCopies) {
  TBtrfsVolume volume({"-O", "^extref"}, "", "256M");
  if (!volume.Available()) GTEST_SKIP() << volume.SkipReason();
  TTempTree tree(volume.MountPoint());
  const std::string data = "the same save slot header";
  constexpr int kCopies = 1200;
  for (int i = 0; i < kCopies; ++i) tree.Write("slot-with-a-long-name-" + std::to_string(i), data);
  const auto run = hvtest::RecordRun(tree.RunPath());
  const auto contents = tree.Contents();
  ASSERT_EQ(contents.size(), static_cast<size_t>(kCopies));
  for (const auto& [path, bytes] : contents) EXPECT_EQ(bytes, data) << path;
  std::map<ino_t, int> groups;
  for (const auto& [path, bytes] : contents) {
    struct stat st;
    ::stat(tree.Path(path).c_str(), &st);
    ++groups[st.st_ino];
  }
  EXPECT_GE(groups.size(), 2u) << "the limit was reached";
  EXPECT_LE(groups.size(), 6u) << "later copies link to the copy that took over";
  EXPECT_EQ(run.DuplicatesReplaced, kCopies - static_cast<int>(groups.size()));
}

// The sizes on disk count data shared by several files of the tree (a reflinked copy) once,
// and where the drive freed clearly less than the report saved (the data is still held by
// a snapshot, or by a name outside the tree), the report says so after its six lines.
TEST(HonestSizes, SharedDataIsCountedOnceAndWhatTheDriveFreedIsTold) {
  HV_REQUIRE_BTRFS();
  constexpr int64_t kMiB = 1 << 20, kSize = 4 * kMiB;
  const std::string bytes = hvtest::Bytes(kSize, 7);
  struct TCase {
    const char* Name;
    int64_t Original;  // the report's sizes, in MiB
    int64_t Saved;
    bool FreedLine;
  };
  for (const TCase c : {TCase{"two copies", 8, 4, false}, TCase{"a reflinked copy", 4, 0, false},
                        TCase{"two copies, a snapshot of them outside the tree", 8, 4, true},
                        TCase{"two copies, one with a name outside the tree", 8, 4, true}}) {
    const std::string name = c.Name;
    SCOPED_TRACE(name);
    TTempTree base(TBtrfsVolume::Shared().MountPoint());
    // The folder chosen lies in a subvolume of its own, with room beside it for a name
    // outside the folder.
    const std::string volume = base.Path("volume"), snapshot = base.Path("snapshot");
    ASSERT_EQ(hvtest::RunProgram({"btrfs", "-q", "subvolume", "create", volume}), 0);
    const std::string saves = volume + "/saves";
    base.Write("volume/saves/a", bytes);
    if (name == "a reflinked copy")
      ASSERT_EQ(hvtest::RunProgram({"cp", "--reflink=always", saves + "/a", saves + "/b"}), 0);
    else
      base.Write("volume/saves/b", bytes);
    if (name.find("a name outside") != std::string::npos)
      ASSERT_EQ(::link((saves + "/b").c_str(), (volume + "/b-outside").c_str()), 0);
    const bool snapshotted = name.find("snapshot") != std::string::npos;
    if (snapshotted) ASSERT_EQ(hvtest::RunProgram({"btrfs", "-q", "subvolume", "snapshot", volume, snapshot}), 0);
    ::sync();
    const auto run = hvtest::RecordRun(saves + "/");
    if (snapshotted) hvtest::RunProgram({"btrfs", "-q", "subvolume", "delete", snapshot});
    hvtest::RunProgram({"btrfs", "-q", "subvolume", "delete", volume});
    EXPECT_EQ(run.DuplicatesReplaced, 1);
    // Within a block group's rounding.
    EXPECT_NEAR(static_cast<double>(run.OriginalSize) / kMiB, static_cast<double>(c.Original), 0.05);
    EXPECT_NEAR(static_cast<double>(run.OriginalSize - run.FinalSize) / kMiB, static_cast<double>(c.Saved), 0.05);
    ASSERT_EQ(run.Report.size(), c.FreedLine ? 7u : 6u);
    if (c.FreedLine) {
      EXPECT_TRUE(run.Report[6].starts_with("The drive freed only 0.")) << run.Report[6];
      EXPECT_TRUE(run.Report[6].ends_with(" MB: names outside the folder, snapshots or clones still hold the rest."))
          << run.Report[6];
    }
  }
}

}  // namespace
