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
  int Error = 0;             // the mount table could not be read: the system's error number
};

// True when the volume holding path (which must exist) takes what a run does to it: hard
// links and per-file compression, written in place. Changes nothing; any thread.
bool VolumeSuitable(const std::string& path);

// VolumeSuitable's answer, with why it could not be given: Error is the system's error
// number when what the check reads (on Linux the mount table) could not be read, and
// Suitable is then false. A plain answer converts to one without an error.
struct TDriveCheck {
  bool Suitable = false;
  int Error = 0;
  TDriveCheck() = default;
  TDriveCheck(bool suitable, int error = 0) : Suitable(suitable), Error(error) {}
};
TDriveCheck CheckVolume(const std::string& path);

// Queries the volume holding path (which must exist). Changes nothing.
TVolumeInfo QueryVolume(const std::string& path);

}  // namespace hv
