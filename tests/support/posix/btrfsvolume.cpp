/*
 * Makes a btrfs file system in an image file below /tmp and mounts it through a loop device, and
 * mounts a small tmpfs over a given folder. A step that fails in TBtrfsVolume's constructor is not
 * thrown: it leaves early with the cause in FReason, and FMounted turns true only after the last
 * step. The destructor goes by FWorkDir and FMounted to undo what was reached, and unmounts before
 * it deletes the image and the folders.
 */
#include "tests/support/btrfsvolume.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "tests/support/temptree.h"

namespace hvtest {

TBtrfsVolume::TBtrfsVolume(std::vector<std::string> mkfsOptions, const std::string& mountOptions,
                           const std::string& size) {
  if (::geteuid() != 0) {
    FReason = "loop mounts need root";
    return;
  }
  std::string work = "/tmp/hvsave-btrfs-XXXXXX";
  if (!::mkdtemp(work.data())) {
    FReason = "cannot make a work folder";
    return;
  }
  // Set once the folder exists, so that the destructor cleans up also after an early return
  // further down.
  FWorkDir = work;
  // The cleanup script leaves a volume alone while the process that made it lives.
  if (FILE* owner = std::fopen((FWorkDir + "/owner.pid").c_str(), "w")) {
    std::fprintf(owner, "%d\n", static_cast<int>(::getpid()));
    std::fclose(owner);
  }
  FImage = FWorkDir + "/volume.img";
  FMountPoint = FWorkDir + "/mnt";
  ::mkdir(FMountPoint.c_str(), 0755);
  std::string output;
  if (RunProgram({"truncate", "-s", size, FImage}) != 0) {
    FReason = "cannot make an image file";
    return;
  }
  std::vector<std::string> mkfs = {"mkfs.btrfs", "-q", "-f"};
  mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
  mkfs.push_back(FImage);
  if (RunProgram(mkfs, &output) != 0) {
    FReason = "mkfs.btrfs failed or is missing (btrfs-progs): " + output;
    return;
  }
  const std::string options = mountOptions.empty() ? "loop" : "loop," + mountOptions;
  if (RunProgram({"mount", "-t", "btrfs", "-o", options, FImage, FMountPoint}, &output) != 0) {
    FReason = "loop mount failed: " + output;
    return;
  }
  FMounted = true;
}

TBtrfsVolume::~TBtrfsVolume() {
  // A busy volume refuses a plain umount; the lazy one detaches it from the folder at once, which
  // rmdir below needs, as it cannot remove a mount point.
  if (FMounted) {
    // A loop device attached by mount -o loop is detached when it is unmounted.
    if (RunProgram({"umount", FMountPoint}) != 0) RunProgram({"umount", "-l", FMountPoint});
  }
  if (!FWorkDir.empty()) {
    ::unlink(FImage.c_str());
    ::unlink((FWorkDir + "/owner.pid").c_str());
    ::rmdir(FMountPoint.c_str());
    ::rmdir(FWorkDir.c_str());
  }
}

TBtrfsVolume& TBtrfsVolume::Shared() {
  // Built on the first call and destroyed at normal program exit; a mount that failed is not tried
  // again, and later callers find the same FReason.
  static TBtrfsVolume volume;
  return volume;
}

TTmpfsMount::TTmpfsMount(const std::string& folder) : FFolder(folder) {
  FMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16m") == 0;
}

TTmpfsMount::~TTmpfsMount() {
  // MNT_DETACH is the lazy unmount for a folder still in use.
  if (FMounted && ::umount(FFolder.c_str()) != 0) ::umount2(FFolder.c_str(), MNT_DETACH);
}

}  // namespace hvtest
