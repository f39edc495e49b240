#include "platform/posix/foldernames.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace hv {

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // The file system cannot refuse to replace by itself: look first (a race is left open).
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

TMakeFolderResult CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return TMakeFolderResult::Made;
  return errno == EEXIST ? TMakeFolderResult::Exists : TMakeFolderResult::Failed;
}

}  // namespace hv
