#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fdhandle.h"

namespace hv {

// Attribute bits of an enumerated entry.
constexpr uint32_t faReadOnly = 0x01;    // no write permission bit set
constexpr uint32_t faHidden = 0x02;      // name starts with "."
constexpr uint32_t faDirectory = 0x10;   // a real folder (never a link to one)
constexpr uint32_t faSpecial = 0x40;     // FIFO, socket or device: neither file nor folder
constexpr uint32_t faSymLink = 0x400;    // a symbolic link, to anything
constexpr uint32_t faCompressed = 0x800; // the file's compression flag

// One folder entry with what lstat says about it.
struct TSearchRec {
  std::string Name;
  uint32_t Attr = 0;
  int64_t Size = 0;
  dev_t Dev = 0;
  uint64_t MountId = 0;  // the mount the entry was reached through: links never cross one
  ino_t Ino = 0;
  mode_t Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  nlink_t Links = 0;
  int64_t Blocks = 0;  // st_blocks, 512-byte units
  bool Stated = false; // false when lstat failed: the entry vanished or cannot be read
  int Error = 0;       // errno of that failure
};

// Opens a folder for enumeration and *at() calls without following a final symbolic link.
TFdHandle OpenFolder(const std::string& path);
TFdHandle OpenFolderAt(int dirFd, const std::string& name);

// Reads every entry of the open folder, "." and ".." included, in the file system's order.
// Returns false and an empty
// listing when the folder cannot be read. The folder is read completely before this
// returns: a name renamed over while readdir is still walking its folder may be returned
// again later in the same walk, and would then be processed twice.
bool ListFolder(int dirFd, std::vector<TSearchRec>& entries);

// True when relPath (relative to the open folder rootFd, "" for rootFd itself) still
// leads, through real folders only (no symbolic link anywhere on the way), to the folder
// with the identity (dev, ino). One open and one fstat.
bool FolderStillAt(int rootFd, const std::string& relPath, dev_t dev, ino_t ino);

// Fills rec from statx of dirFd/name, not following a link; false when that fails.
bool StatEntry(int dirFd, const std::string& name, TSearchRec& rec);

}  // namespace hv
