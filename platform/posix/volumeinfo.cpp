#include "platform/volumeinfo.h"

#include <linux/magic.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace hv {

std::string UnescapeMountField(const std::string& field) {
  auto isOct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        isOct(field[i + 1]) && isOct(field[i + 2]) && isOct(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

namespace {

bool HasOption(const std::string& options, const std::string& name) {
  std::stringstream in(options);
  std::string option;
  while (std::getline(in, option, ','))
    if (option == name) return true;
  return false;
}

bool IsUnder(const std::string& path, const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The mount table entry whose mount point holds path most closely (the last one mounted
// wins among equals, as it is the one visible).
void FillFromMountTable(const std::string& path, TVolumeInfo& info) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  size_t best = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string field;
    while (fields >> field) parts.push_back(field);
    size_t dash = 0;
    for (size_t i = 6; i < parts.size(); ++i)
      if (parts[i] == "-") {
        dash = i;
        break;
      }
    if (dash == 0 || dash + 3 >= parts.size()) continue;
    std::string mountPoint = UnescapeMountField(parts[4]);
    if (!IsUnder(path, mountPoint) || mountPoint.size() < best) continue;
    best = mountPoint.size();
    info.MountPoint = mountPoint;
    info.FileSystem = parts[dash + 1];
    info.NoDataCow = HasOption(parts[5], "nodatacow") || HasOption(parts[dash + 3], "nodatacow");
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
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  FillFromMountTable(real ? std::string(real.get()) : path, info);
  return info;
}

bool VolumeSuitable(const std::string& path) {
  // btrfs, writable, and compressing: nodatacow leaves data neither shared nor compressed.
  const TVolumeInfo volume = QueryVolume(path);
  return volume.Found && volume.Btrfs && !volume.ReadOnly && !volume.NoDataCow;
}

}  // namespace hv
