/*
 * Opens folders, identifies and stamps them, and reads the names and attributes of their entries.
 * Apart from OpenFolder, which starts from a path, the calls work from a folder descriptor the
 * caller already holds, so a rename of that folder meanwhile does not lead them elsewhere.
 * Failures come back as false, 0 or an invalid handle, with the reason in errno, or in the record
 * for StatEntry.
 */
#include "platform/findfile.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/folderlisting.h"
#include "platform/syscalls.h"

namespace hv {

TDirHandle OpenFolder(const std::string& path) {
  // O_NOFOLLOW refuses a link only as the last component; links earlier in the path are still
  // followed.
  return TFdHandle(SysCalls().OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

TDirHandle OpenFolderAt(int dirFd, const std::string& name) {
  return TFdHandle(SysCalls().OpenAt(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

// Reads errno as it stands, so it has to be asked right after the failed call, before another call
// can overwrite it.
bool LastFailureWasGone() { return errno == ENOENT; }

bool FolderIdOf(int dirFd, TFileId& id) {
  struct stat st;
  if (SysCalls().FStat(dirFd, &st) != 0) return false;
  id = TFileId{st.st_dev, st.st_ino};
  return true;
}

// False also when the flags cannot be read, as on a file system without them: only true is a
// definite answer.
bool FolderTakesNoRemovals(int dirFd) {
  int flags = 0;
  return ::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

uint64_t MountOf(int dirFd) {
  struct statx st;
  if (SysCalls().StatX(dirFd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0) return 0;
  // The kernel sets the mask bit only when it filled the field in; 0 therefore stands for an
  // unknown mount.
  return (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
}

bool FolderStampOf(int dirFd, TFolderStamp& stamp) {
  struct stat st;
  if (SysCalls().FStat(dirFd, &st) != 0) return false;
  // The later of the two: a change of entries sets both, and a time set back by hand only
  // the first.
  const int64_t modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  const int64_t changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp = TFolderStamp{TFileId{st.st_dev, st.st_ino}, modified > changed ? modified : changed};
  return true;
}

// True only when the path below rootFd leads, without links, to the folder with this id; an empty
// relPath means the root itself. Another folder put at the same path has another inode and gives
// false.
bool FolderStillAt(int rootFd, const std::string& relPath, const TFileId& id) {
  const dev_t dev = id.Volume;
  const ino_t ino = id.Index;
  struct stat st;
  if (relPath.empty()) return SysCalls().FStat(rootFd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
  // The path in pieces the system takes whole, each opened from the folder the one before
  // led to: a folder deeper than PATH_MAX below the root is found as one nearer is.
  TFdHandle at;
  int from = rootFd;
  for (size_t start = 0; start < relPath.size();) {
    size_t end = relPath.size();
    if (end - start >= PATH_MAX) {
      // Cuts at the last slash that leaves a piece of at most PATH_MAX - 1 bytes, room for the
      // ending zero included. With PATH_MAX 4096 and start 0, a slash at 4095 gives a piece of
      // 4095 bytes.
      end = relPath.rfind('/', start + PATH_MAX - 1);
      if (end == std::string::npos || end <= start) return false;  // one name longer than the system takes
    }
    const std::string piece = relPath.substr(start, end - start);
    TFdHandle next(SysCalls().OpenPathNoLinks(from, piece.c_str()));
    if (!next.Valid() && errno == ENOSYS) {
      // Without openat2: one component at a time, none of them followed if a link.
      for (size_t first = 0; first < piece.size();) {
        size_t last = piece.find('/', first);
        if (last == std::string::npos) last = piece.size();
        // Doubled slashes give empty components, which are skipped.
        if (last > first) {
          next = OpenFolderAt(from, piece.substr(first, last - first));
          if (!next.Valid()) return false;
          // at owns the descriptor that from refers to, so it is replaced only after the next
          // folder was opened from it.
          at = std::move(next);
          from = at.Get();
        }
        first = last + 1;
      }
    } else {
      if (!next.Valid()) return false;
      at = std::move(next);
      from = at.Get();
    }
    // Steps over the slash, so that the next piece is relative; after the last piece this passes
    // the end and stops the loop.
    start = end + 1;
  }
  return at.Valid() && SysCalls().FStat(at.Get(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

bool StatEntry(int dirFd, const std::string& name, TSearchRec& rec) {
  struct statx st;
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                               STATX_MNT_ID | STATX_UID | STATX_GID;
  // The entry itself is looked at: a link is not followed, and an automount point is not mounted
  // by the look.
  if (SysCalls().StatX(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kWanted, &st) != 0) {
    rec.Stated = false;
    rec.Error = errno;
    rec.Gone = errno == ENOENT;
    return false;
  }
  rec.Stated = true;
  rec.Size = static_cast<int64_t>(st.stx_size);
  // Put together as one device number, the form in which fstat gives st_dev.
  rec.Dev = ::makedev(st.stx_dev_major, st.stx_dev_minor);
  rec.MountId = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
  rec.Ino = st.stx_ino;
  rec.Mode = st.stx_mode;
  rec.Uid = st.stx_uid;
  rec.Gid = st.stx_gid;
  rec.Links = st.stx_nlink;
  rec.Blocks = static_cast<int64_t>(st.stx_blocks);
  uint32_t attr = 0;
  if (S_ISDIR(st.stx_mode)) attr |= faDirectory;
  else if (S_ISLNK(st.stx_mode)) attr |= faSymLink;
  else if (!S_ISREG(st.stx_mode)) attr |= faSpecial;
  // Read-only means that nobody has a write bit: 0444 counts, 0644 does not.
  if ((st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.') attr |= faHidden;
  // The attributes mask tells which attributes the file system reports at all; the bit counts only
  // where both have it.
  if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_COMPRESSED) attr |= faCompressed;
  rec.Attr = attr;
  return true;
}

bool ListFolder(int dirFd, TFolderListing& listing) {
  listing = TFolderListing();
  if (SysCalls().ListNames(dirFd, listing)) return true;
  // Names collected before the failure are dropped, so a partial listing is not taken for a whole
  // one.
  listing = TFolderListing();
  return false;
}

}  // namespace hv
