#include "platform/filecopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "platform/fileio.h"
#include "platform/posix/attributes.h"
#include "platform/posix/btrfsfile.h"
#include "platform/syscalls.h"

namespace hv {

namespace {

constexpr const char* kCompressionProperty = "btrfs.compression";
constexpr size_t kCopyBlock = 1 << 20;

// The value of from's compression property; empty when it has none.
std::string CompressionPropertyOf(int fd) {
  char value[64];
  const ssize_t got = ::fgetxattr(fd, kCompressionProperty, value, sizeof value);
  return got > 0 ? std::string(value, static_cast<size_t>(got)) : std::string();
}

unsigned FlagsOf(int fd) {
  unsigned flags = 0;
  return SysCalls().Ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

}  // namespace

TNewFileHandle CreateNewFileIn(int dirFd, const std::string& name) {
  TFdHandle unnamed(SysCalls().OpenAt(dirFd, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
  if (unnamed.Valid() || (errno != EOPNOTSUPP && errno != EISDIR)) return TNewFileHandle{std::move(unnamed), false};
  // A file system without unnamed files.
  TFdHandle named(
      SysCalls().OpenAt(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  const bool valid = named.Valid();
  return TNewFileHandle{std::move(named), valid};
}

bool NameNewFile(int dirFd, int fd, const std::string& name) {
  // The descriptor's own link: linking an unnamed file needs no privilege this way.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return SysCalls().LinkAt(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool PrepareNewFile(int from, int to, bool keepCompression) {
  if (!IsOnBtrfs(to)) return true;
  // A clone between a file with copy-on-write and one without is refused; the flag can
  // be set only while the file is empty.
  if (FlagsOf(from) & FS_NOCOW_FL) {
    unsigned flags = FlagsOf(to) | FS_NOCOW_FL;
    if (SysCalls().Ioctl(to, FS_IOC_SETFLAGS, &flags) != 0) return false;
  }
  const std::string property = keepCompression ? CompressionPropertyOf(from) : std::string();
  if (!property.empty())
    return SysCalls().FSetXattr(to, kCompressionProperty, property.data(), property.size(), 0) == 0;
  // The folder's property, which a new file takes: its bytes are to be stored as written.
  return SysCalls().FRemoveXattr(to, kCompressionProperty) == 0 || errno == ENODATA;
}

bool CloneFileData(int from, int to) {
  return SysCalls().Ioctl(to, FICLONE, reinterpret_cast<void*>(static_cast<intptr_t>(from))) == 0;
}

bool CopyFileData(int from, int to) {
  if (!SeekToStart(from)) return false;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  for (;;) {
    const int64_t got = ReadFile(from, buffer.get(), kCopyBlock);
    if (got < 0) return false;
    if (got == 0) return true;
    for (int64_t done = 0; done < got;) {
      const ssize_t put = SysCalls().Write(to, buffer.get() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      // A write that takes nothing would never end.
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        return false;
      }
      done += put;
    }
  }
}

bool CopyFileLooks(int from, int to) {
  struct stat st;
  if (SysCalls().FStat(from, &st) != 0) return false;
  // The owner first: a change of owner clears the set-user-ID bits and the file
  // capability, which come after it. Only root may give a file another owner; a user
  // may give it a group of theirs.
  const bool root = ::geteuid() == 0;
  if (root && ::fchown(to, st.st_uid, st.st_gid) != 0) return false;
  if (!root && st.st_gid != ::getegid() && ::fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM)
    return false;
  std::vector<std::pair<std::string, std::string>> attributes;
  if (!AttributesOf(from, attributes)) return false;
  for (const auto& [name, value] : attributes)
    if (SysCalls().FSetXattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      // Another user's namespace the user may not write (trusted., security. other than
      // those every file may carry) is left out where the user is not root.
      if (root || (errno != EPERM && errno != ENOTSUP)) return false;
    }
  // After the access list, which sets the group bits as its mask.
  if (::fchmod(to, st.st_mode & 07777) != 0) return false;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return ::futimens(to, times) == 0;
}

bool IsStoredCompressed(int dirFd, const TSearchRec& file) {
  if (file.Attr & faCompressed) return true;
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  TFdHandle fd(SysCalls().OpenAt(dirFd, file.Name.c_str(), kFlags, 0));
  struct stat st;
  if (!fd.Valid() || SysCalls().FStat(fd.Get(), &st) != 0 || st.st_ino != file.Ino) return false;
  return IsOpenFileStoredCompressed(fd.Get(), file);
}

bool IsOpenFileStoredCompressed(int fd, const TSearchRec& file) {
  if (file.Attr & faCompressed) return true;
  if (const std::string property = CompressionPropertyOf(fd); !property.empty() && property != "none" &&
      property != "no")
    return true;
  // The extents tell data written compressed by the mount's option (root only).
  TExtentSummary summary;
  return BtrfsExtentSummary(fd, file.Ino, summary) && summary.Compressed;
}

bool FlushFileData(int fd) { return ::fdatasync(fd) == 0; }

bool UncompressFileAt(int dirFd, const std::string& name) {
  // Defragmenting needs write access to the file; O_NOFOLLOW keeps a link's target out.
  TFdHandle fd(SysCalls().OpenAt(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  struct stat st;
  if (!fd.Valid() || SysCalls().FStat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A wait for each file (an fdatasync) costs more than its rewrite, and makes btrfs log
  // every later change of the file's names in the same transaction.
  return BtrfsDecompress(fd.Get(), false);
}

bool WriteOutVolume(int dirFd) { return ::syncfs(dirFd) == 0; }

bool VolumeMakesClones(int dirFd) { return IsOnBtrfs(dirFd); }

// A name's removal is its folder's business, whatever the file's mode.
bool ReadOnlyNamesCanBeSplit() { return true; }

bool DriveFreeSpace(int dirFd, int64_t& bytes) { return FreeSpaceOf(dirFd, bytes); }

}  // namespace hv
