/*
 * Builds the one table of system calls that the rest of the platform layer goes through. Most
 * entries pass their arguments straight to the C library; openat2, listxattrat and getxattrat go
 * through syscall() by number, and the folder listing combines several calls into one. SysCalls()
 * hands out a reference to the table itself, so an entry replaced by TScopedSysCall is what later
 * callers reach until the guard puts the old one back.
 */
#include "platform/syscalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>

namespace hv {

namespace {

// listxattrat and getxattrat, numbered alike on every architecture.
constexpr long kGetXattrAt = 464;
constexpr long kListXattrAt = 465;
// The block getxattrat reads its buffer from. The kernel fixes the layout, 8 + 4 + 4 = 16 bytes
// without padding, and is told the size along with the address, so fields must not be reordered or
// resized.
struct TXattrArgs {
  uint64_t Value;
  uint32_t Size;
  uint32_t Flags;
};

}  // namespace

TSysCalls& SysCalls() {
  // Made once, on the first call. The entries are matched to the members of TSysCalls by position
  // alone: LinkAt and RenameAt, for example, would still compile if swapped, since int and
  // unsigned flags convert to each other.
  static TSysCalls calls{
      [](int dirFd, const char* name, int flags, mode_t mode) { return ::openat(dirFd, name, flags, mode); },
      [](int dirFd, const char* path) {
        // Zeroed in full because openat2 refuses a call with a mode set when nothing is being
        // created.
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // O_NOFOLLOW concerns the last component of the path only; these flags refuse a link in
        // any component.
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        return static_cast<int>(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
      },
      [](int dirFd, const char* name, int flags, unsigned mask, struct statx* st) {
        return ::statx(dirFd, name, flags, mask, st);
      },
      [](int dirFd, const char* name, struct stat* st, int flags) { return ::fstatat(dirFd, name, st, flags); },
      [](int fd, struct stat* st) { return ::fstat(fd, st); },
      [](int dirFd, TFolderListing& names) {
        // Assigned before anything can fail, so a false result does not leave the names of an
        // earlier call behind.
        names = TFolderListing();
        // fdopendir takes ownership of its descriptor, so it gets a duplicate.
        const int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) return false;
        // The duplicate shares its read position with dirFd, so without the rewind below a second
        // listing of the same descriptor would start where the first one ended.
        DIR* dir = ::fdopendir(dup);
        // Only a successful fdopendir takes the duplicate over; on failure it is still ours to
        // close.
        if (!dir) {
          ::close(dup);
          return false;
        }
        ::rewinddir(dir);
        while (dirent* d = ::readdir(dir)) names.AddName(d->d_name);
        ::closedir(dir);
        return true;
      },
      [](int oldDirFd, const char* oldName, int newDirFd, const char* newName, int flags) {
        return ::linkat(oldDirFd, oldName, newDirFd, newName, flags);
      },
      [](int oldDirFd, const char* oldName, int newDirFd, const char* newName, unsigned flags) {
        return ::renameat2(oldDirFd, oldName, newDirFd, newName, flags);
      },
      [](int dirFd, const char* name, int flags) { return ::unlinkat(dirFd, name, flags); },
      [](int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); },
      [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); },
      [](int fd, const char* name, const void* value, size_t size, int flags) {
        return ::fsetxattr(fd, name, value, size, flags);
      },
      [](int fd, const char* name) { return ::fremovexattr(fd, name); },
      [](int fd, const void* buffer, size_t count) { return ::write(fd, buffer, count); },
      [](int dirFd, const char* name, char* list, size_t size) {
        return static_cast<ssize_t>(::syscall(kListXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, list, size));
      },
      [](int dirFd, const char* name, const char* key, void* value, size_t size) {
        // The pointer travels as a 64-bit integer whatever the pointer width; the last field, the
        // flags, is zero.
        TXattrArgs args{reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
        return static_cast<ssize_t>(::syscall(kGetXattrAt, dirFd, name, AT_SYMLINK_NOFOLLOW, key, &args, sizeof args));
      },
  };
  return calls;
}

}  // namespace hv
