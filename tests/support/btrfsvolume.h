#pragma once
#include <string>
#include <vector>

#include "tests/support/runprogram.h"

namespace hvtest {

// A btrfs volume on a loop-mounted image file, made for one test binary or one test.
// Unmounted, its loop device detached and its image removed on destruction, also when a
// test fails. Needs root, mkfs.btrfs and loop devices; Available() tells whether the
// volume could be made, and SkipReason() why not.
class TBtrfsVolume {
public:
  // mkfsOptions are passed to mkfs.btrfs (for example {"-O", "^extref"}); mountOptions to
  // mount -o (loop is always added).
  explicit TBtrfsVolume(std::vector<std::string> mkfsOptions = {}, const std::string& mountOptions = "",
                        const std::string& size = "512M");
  ~TBtrfsVolume();
  TBtrfsVolume(const TBtrfsVolume&) = delete;
  TBtrfsVolume& operator=(const TBtrfsVolume&) = delete;

  bool Available() const { return FMounted; }
  const std::string& SkipReason() const { return FReason; }
  const std::string& MountPoint() const { return FMountPoint; }

  // One volume shared by all tests of a binary that need a plain btrfs volume; made on
  // first use and removed at exit.
  static TBtrfsVolume& Shared();

private:
  std::string FWorkDir;
  std::string FImage;
  std::string FMountPoint;
  std::string FReason;
  bool FMounted = false;
};

// A small tmpfs mounted on an existing folder for the lifetime of the object (root only).
class TTmpfsMount {
public:
  explicit TTmpfsMount(const std::string& folder);
  ~TTmpfsMount();
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;
  bool Mounted() const { return FMounted; }

private:
  std::string FFolder;
  bool FMounted = false;
};

}  // namespace hvtest

// Skips the current test with the reason when the shared btrfs volume cannot be made.
#define HV_REQUIRE_BTRFS()                                                                        \
  do {                                                                                            \
    if (!::hvtest::TBtrfsVolume::Shared().Available())                                            \
      GTEST_SKIP() << "no btrfs volume: " << ::hvtest::TBtrfsVolume::Shared().SkipReason();        \
  } while (0)
