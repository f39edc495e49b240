/*
 * Lists a folder and describes its entries relative to an open descriptor, without following a
 * final symbolic link. ListFolder gathers all names in one pass, then looks each up with StatEntry
 * in a second, asking HasCompressionFlag only about regular files and only on request.
 */
#include "platform/findfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv {

TFdHandle OpenFolder(const std::string& path) {
  return TFdHandle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

TFdHandle OpenFolderAt(int dirFd, const std::string& name) {
  return TFdHandle(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool StatEntry(int dirFd, const std::string& name, TSearchRec& rec) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    rec.Stated = false;
    return false;
  }
  rec.Stated = true;
  rec.Size = st.st_size;
  rec.Dev = st.st_dev;
  rec.Ino = st.st_ino;
  rec.Mode = st.st_mode;
  rec.Links = st.st_nlink;
  rec.Blocks = st.st_blocks;
  uint32_t attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= faDirectory;
  else if (S_ISLNK(st.st_mode)) attr |= faSymLink;
  else if (!S_ISREG(st.st_mode)) attr |= faSpecial;
  // Mode 0444 sets faReadOnly and 0644 does not; the caller's own rights play no part.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.') attr |= faHidden;
  rec.Attr = attr;
  return true;
}

bool HasCompressionFlag(int dirFd, const std::string& name) {
  // O_NONBLOCK keeps the open from hanging on a FIFO put at the name meanwhile.
  TFdHandle fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) return false;
  int flags = 0;
  if (::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & FS_COMPR_FL) != 0;
}

bool ListFolder(int dirFd, bool askCompressed, std::vector<TSearchRec>& entries) {
  entries.clear();
  // fdopendir takes ownership of its descriptor, so it gets a duplicate of ours.
  int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  // The duplicate shares its read position with dirFd, hence the rewind below: without it, listing
  // the same descriptor again would start at the old end.
  if (dup < 0) return false;
  DIR* dir = ::fdopendir(dup);
  if (!dir) {
    ::close(dup);
    return false;
  }
  ::rewinddir(dir);
  while (dirent* d = ::readdir(dir)) {
    TSearchRec rec;
    rec.Name = d->d_name;
    entries.push_back(std::move(rec));
  }
  ::closedir(dir);
  for (auto& rec : entries) {
    // An entry that vanished since the first pass stays listed, with Stated false and Attr 0.
    if (!StatEntry(dirFd, rec.Name, rec)) continue;
    if (askCompressed && S_ISREG(rec.Mode) && HasCompressionFlag(dirFd, rec.Name)) rec.Attr |= faCompressed;
  }
  return true;
}

}  // namespace hv
