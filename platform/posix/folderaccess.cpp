#include "platform/folderaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fdhandle.h"

namespace hv {

bool UnderCloudSyncRoot(const std::string&) { return false; }

TFolderCheck CheckFolderAccess(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {TFolderAccess::Missing, errno};
  if (!S_ISDIR(st.st_mode)) return {TFolderAccess::NotFolder, ENOTDIR};
  // Listing needs the folder opened and read; an open alone succeeds without the search bit.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return {TFolderAccess::Unreadable, errno};
  TFdHandle dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return {TFolderAccess::Unreadable, errno};
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return {TFolderAccess::NotWritable, errno};
  return {};
}

}  // namespace hv
