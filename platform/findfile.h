#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace hv {

// Attribute bits of an enumerated entry.
constexpr uint32_t faReadOnly = 0x01;    // no write permission bit set / FILE_ATTRIBUTE_READONLY
constexpr uint32_t faHidden = 0x02;      // name starts with "." / FILE_ATTRIBUTE_HIDDEN
constexpr uint32_t faDirectory = 0x10;   // a real folder (never a link to one)
constexpr uint32_t faSpecial = 0x40;     // FIFO, socket or device: neither file nor folder
constexpr uint32_t faSymLink = 0x400;    // a symbolic link or other reparse point, to anything
constexpr uint32_t faCompressed = 0x800; // the file's compression flag
// Its bytes are kept elsewhere, and reading it would fetch them: a cloud file kept only
// online, an offline file (Windows' recall and offline attributes). Never set on Linux.
constexpr uint32_t faOnlineOnly = 0x1000;

// A volume (device number on Linux, volume serial number on Windows) and a file on it
// (inode number, file index).
using TVolumeId = uint64_t;
using TFileIndex = uint64_t;

// Which physical file or folder an entry is: two names with equal ids are one file.
struct TFileId {
  TVolumeId Volume = 0;
  TFileIndex Index = 0;
  bool operator==(const TFileId&) const = default;
};

struct TFileIdHash {
  size_t operator()(const TFileId& id) const {
    return static_cast<size_t>(id.Index * 0x9E3779B97F4A7C15ull ^ id.Volume);
  }
};

// One folder entry with what the system says about it, without following a link.
struct TSearchRec {
  std::string Name;
  uint32_t Attr = 0;
  int64_t Size = 0;
  TVolumeId Dev = 0;
  uint64_t MountId = 0;  // the mount the entry was reached through: links never cross one
  TFileIndex Ino = 0;
  uint32_t Mode = 0;     // type and permission bits (Linux)
  uint32_t Uid = 0;      // owner and group (Linux)
  uint32_t Gid = 0;
  uint64_t Links = 0;    // names of the file; 0 where the listing does not tell
  int64_t Blocks = 0;    // st_blocks, 512-byte units (Linux; Windows: the listed allocation of a
                         // file kept only online)
  bool Stated = false;   // false when the entry could not be looked at
  bool Gone = false;     // ... because it vanished since the folder was read
  int Error = 0;         // the system's error number of that failure
};

// Opens a folder for enumeration and for the calls on its entries, without following a
// final link (or any reparse point on Windows).
TDirHandle OpenFolder(const std::string& path);
TDirHandle OpenFolderAt(TDir dir, const std::string& name);
// True when the last failed open above failed because there is no such entry.
bool LastFailureWasGone();

// The identity of the open folder; false when it cannot be read.
bool FolderIdOf(TDir dir, TFileId& id);

// True when no name can be removed from or renamed in the open folder (an append-only
// or immutable folder on Linux; never on Windows): a temporary name made there would
// stay for good.
bool FolderTakesNoRemovals(TDir dir);

// The mount the open folder lies on (Linux's mount id); 0 where the system does not tell
// or has no mounts inside a volume (Windows, where the walk never enters a reparse point).
uint64_t MountOf(TDir dir);

// A folder as far as its listing goes: its identity and the time its entries last
// changed (a name made, removed or renamed changes it).
struct TFolderStamp {
  TFileId Id;
  int64_t ModifiedNs = 0;
  bool operator==(const TFolderStamp&) const = default;
};

// The stamp of the open folder; false when it cannot be read.
bool FolderStampOf(TDir dir, TFolderStamp& stamp);

class TFolderListing;

// Reads every entry of the open folder, "." and ".." included, in the file system's order,
// into listing (folderlisting.h): on Linux the names alone, whose entries are then looked
// at with StatEntry; on Windows each with what the listing tells of it. Returns false and
// an empty listing when the folder cannot be read. The folder is read completely before
// this returns: a name renamed over while the listing is still going may be returned
// again later in the same walk, and would then be processed twice.
bool ListFolder(TDir dir, TFolderListing& listing);
// The same with every entry looked at, as records.
bool ListFolder(TDir dir, std::vector<TSearchRec>& entries);

// True when relPath (relative to the open folder root, "" for root itself; "/" between
// components) still leads, through real folders only (no link anywhere on the way), to
// the folder with identity id.
bool FolderStillAt(TDir root, const std::string& relPath, const TFileId& id);

// Fills rec from what the system says of dir/name, not following a link; false when that
// fails.
bool StatEntry(TDir dir, const std::string& name, TSearchRec& rec);

}  // namespace hv
