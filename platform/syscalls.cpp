/*
 * Wraps linkat, renameat2, unlinkat and read in plain functions and puts them in a table made on
 * the first call. Callers get a reference to that single table, so a changed entry holds for
 * whoever calls through it next.
 */
#include "platform/syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace hv {

namespace {
int RealLinkAt(int oldDirFd, const char* oldName, int newDirFd, const char* newName, int flags) {
  return ::linkat(oldDirFd, oldName, newDirFd, newName, flags);
}
// Uses renameat2 because renameat has no parameter for the flags.
int RealRenameAt(int oldDirFd, const char* oldName, int newDirFd, const char* newName, unsigned flags) {
  return ::renameat2(oldDirFd, oldName, newDirFd, newName, flags);
}
int RealUnlinkAt(int dirFd, const char* name, int flags) { return ::unlinkat(dirFd, name, flags); }
ssize_t RealRead(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
}  // namespace

TSysCalls& SysCalls() {
  static TSysCalls calls{RealLinkAt, RealRenameAt, RealUnlinkAt, RealRead};
  return calls;
}

}  // namespace hv
