#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/folderlisting.h"

struct statx;

namespace hv {

// The Linux table: the *at() calls, statx, reads and the file-system controls.
struct TSysCalls {
  std::function<int(int dirFd, const char* name, int flags, mode_t mode)> OpenAt;
  // openat2 with RESOLVE_NO_SYMLINKS, for an O_PATH descriptor of a folder path.
  std::function<int(int dirFd, const char* path)> OpenPathNoLinks;
  std::function<int(int dirFd, const char* name, int flags, unsigned mask, struct statx* st)> StatX;
  std::function<int(int dirFd, const char* name, struct stat* st, int flags)> FStatAt;
  std::function<int(int fd, struct stat* st)> FStat;
  // Every name of the open folder, "." and ".." included, in the file system's order;
  // false when the folder cannot be read.
  std::function<bool(int dirFd, TFolderListing& names)> ListNames;
  std::function<int(int oldDirFd, const char* oldName, int newDirFd, const char* newName, int flags)> LinkAt;
  std::function<int(int oldDirFd, const char* oldName, int newDirFd, const char* newName, unsigned flags)> RenameAt;
  std::function<int(int dirFd, const char* name, int flags)> UnlinkAt;
  std::function<ssize_t(int fd, void* buffer, size_t count)> Read;
  // The file-system controls: compression (defragmenting with a compression type) and
  // the extent queries of the size on disk.
  std::function<int(int fd, unsigned long request, void* argument)> Ioctl;
  std::function<int(int fd, const char* name, const void* value, size_t size, int flags)> FSetXattr;
  std::function<int(int fd, const char* name)> FRemoveXattr;
  // The writes of a restore's copies.
  std::function<ssize_t(int fd, const void* buffer, size_t count)> Write;
  // The extended attributes of the name in a folder, by the folder's descriptor
  // (listxattrat, getxattrat: Linux 6.13 and later; ENOSYS before), without following a
  // symbolic link.
  std::function<ssize_t(int dirFd, const char* name, char* list, size_t size)> ListXattrAt;
  std::function<ssize_t(int dirFd, const char* name, const char* key, void* value, size_t size)> GetXattrAt;
};

TSysCalls& SysCalls();

}  // namespace hv
