#include "platform/volumeinfo.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix/mounttable.h"

namespace hv {

namespace {

bool IsUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The mount table entry whose mount point holds path most closely (the last one mounted
// wins among equals, as it is the one visible).
void FillFromMountTable(const std::string& path, TVolumeInfo& info) {
  size_t best = 0;
  const TMountTable table = ReadMountTable();
  info.Error = table.Error;
  for (const TMountEntry& mount : table.Entries) {
    if (!IsUnder(path, mount.MountPoint) || mount.MountPoint.size() < best) continue;
    best = mount.MountPoint.size();
    info.MountPoint = mount.MountPoint;
    info.FileSystem = mount.FileSystem;
    info.NoDataCow = HasMountOption(mount.Options, "nodatacow") || HasMountOption(mount.SuperOptions, "nodatacow");
  }
}

}  // namespace

TVolumeInfo QueryVolume(const std::string& path) {
  TVolumeInfo info;
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return info;
  info.Found = true;
  info.Btrfs = fs.f_type == BTRFS_SUPER_MAGIC;
  info.ReadOnly = (fs.f_flags & ST_RDONLY) != 0;
  // A read-only btrfs snapshot (or subvolume) lies on a volume mounted for writing, and
  // statfs does not tell it: the folder itself refuses every change with EROFS. As root,
  // too: the subvolume's flag holds for every user.
  if (info.Btrfs && !info.ReadOnly && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS)
    info.ReadOnly = true;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  FillFromMountTable(real ? std::string(real.get()) : path, info);
  return info;
}

TDriveCheck CheckVolume(const std::string& path) {
  // btrfs, writable, and compressing: nodatacow leaves data neither shared nor compressed,
  // and only the mount table tells it.
  const TVolumeInfo volume = QueryVolume(path);
  if (volume.Error != 0) return TDriveCheck(false, volume.Error);
  return volume.Found && volume.Btrfs && !volume.ReadOnly && !volume.NoDataCow;
}

bool VolumeSuitable(const std::string& path) { return CheckVolume(path).Suitable; }

}  // namespace hv
