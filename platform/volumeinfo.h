#pragma once
#include <string>

namespace hv {

// What the program needs to know of the file system that holds a path.
struct TVolumeInfo {
  bool Found = false;        // statfs succeeded
  std::string FileSystem;    // type from the mount table ("btrfs", "ext4", ...)
  bool Btrfs = false;        // statfs magic says btrfs
  bool ReadOnly = false;     // mounted read-only, or (btrfs) a read-only snapshot or subvolume
  bool NoDataCow = false;    // mounted nodatacow: data is neither copied on write nor compressed
  std::string MountPoint;
};

// True when the volume holding path (which must exist) takes what a run does to it: hard
// links and per-file compression, written in place. Changes nothing; any thread.
bool VolumeSuitable(const std::string& path);

// Queries the volume holding path (which must exist). Changes nothing.
TVolumeInfo QueryVolume(const std::string& path);

}  // namespace hv
