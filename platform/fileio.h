#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/findfile.h"
#include "platform/handles.h"

namespace hv {

// Per-file services the engine reads, compares, measures and compresses files with.
// Failures are results (false, -1 or an invalid handle), never exceptions. Safe from any
// thread.

// What a file was when it was read: a write to it since then, another file put in its
// place, a new owner, mode or access list show as a different stamp. The change time
// moves with any of them, even a rewrite that sets the modification time back; it also
// moves when the run itself adds or renames a name of the file, so the checks after the
// run's own link and rename compare the other fields (SameButChangeTime).
struct TFileStamp {
  TFileIndex Ino = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;  // last write time, in the system's resolution
  int64_t ChangedNs = 0;   // last change of content or metadata (ctime; ChangeTime)
  uint32_t Mode = 0;       // permission bits (Linux); the kept attributes (Windows)
  uint32_t Uid = 0;        // owner and group (Linux)
  uint32_t Gid = 0;
  bool operator==(const TFileStamp&) const = default;
};

// Equal but for the change time: what a stamp taken right after the run's own link or
// rename of the file must show.
inline bool SameButChangeTime(const TFileStamp& a, const TFileStamp& b) {
  return a.Ino == b.Ino && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs && a.Mode == b.Mode && a.Uid == b.Uid &&
         a.Gid == b.Gid;
}
// The same file with the same bytes as far as a stamp tells (identity, length, write
// time), whatever its owner or mode.
inline bool SameBytes(const TFileStamp& a, const TFileStamp& b) {
  return a.Ino == b.Ino && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs;
}
// Equal owner, group and permission bits (the kept attributes on Windows).
inline bool SameOwnerAndMode(const TFileStamp& a, const TFileStamp& b) {
  return a.Mode == b.Mode && a.Uid == b.Uid && a.Gid == b.Gid;
}

// The stamp of the regular file dir/name (a link is not followed); false when there is
// no such regular file.
bool StampOf(TDir dir, const std::string& name, TFileStamp& stamp);

// Opens dir/name for reading without following a link and checks that it is the regular
// file ino; an invalid handle otherwise. Opening a FIFO swapped in never hangs. stamp,
// when given, is taken from the open file before anything is read. LastFailureWasChange()
// is true when another file stands at the name.
TFileHandle OpenFileForRead(TDir dir, const std::string& name, TFileIndex ino, TFileStamp* stamp = nullptr);

// Reads up to count bytes from the file's position: the bytes read (0 at its end), or
// -1 when the read failed.
int64_t ReadFile(TFile file, void* buffer, size_t count);
// Moves the file's position back to its start.
bool SeekToStart(TFile file);

// Marks the failure being reported as the file having changed (grown, shrunk, replaced);
// LastFailureWasChange() tells it, until the next failing call.
void NoteChange();
bool LastFailureWasChange();

// What the system said of the last failing call of this thread (an open, a read, a
// change of a name), as far as the reason told to a person goes.
enum class TFailureKind {
  Other,          // anything below, or nothing the person can act on
  Changed,        // NoteChange() was the last failure
  NoSpace,        // no room on the drive, or in the user's quota
  IoError,        // the drive reported an input/output error
  ReadOnlyDrive,  // the drive or subvolume takes no changes
  InUse,          // another program holds the file (a sharing or lock violation)
  AccessDenied,   // refused for another reason than the read-only rule (Windows)
  OnlineOnly,     // a cloud placeholder, whose bytes a read would fetch (Windows)
};
TFailureKind LastFailureKind();

// Removes the name dir/name when it is still the regular file ino; false otherwise.
bool RemoveFileAt(TDir dir, const std::string& name, TFileIndex ino);

// Whose a file is, as far as a further name of another file could change what a person
// may do with it: owner, group and permission bits on Linux; the owner and the read-only
// attribute on Windows (the access lists are not compared there).
struct TOwner {
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint32_t Mode = 0;
  bool operator==(const TOwner&) const = default;
};

// The owner of file, an entry of dir listed by ListFolder; false when it cannot be read.
bool OwnerOf(TDir dir, const TSearchRec& file, TOwner& owner);

// Whether a further name of the first file, standing where the copy is, would hand
// nobody a right or a limit the copy's own file did not have: equal extended attributes
// (access lists, file capabilities, security labels, the user's own) and the flags that
// change what may be done to the file (append-only, no copy-on-write) on Linux; the same
// owner and access list on Windows. Owner, group and mode are the stamps' part
// (SameOwnerAndMode). The files are read after their stamps were taken, so a change
// after this shows in the stamps checked at the replacement. Differs also when either
// cannot be read; Same when either is no longer the stamped file (the replacement then
// says so).
enum class TSecurityMatch {
  Same,
  Differs,
  FirstImmutable,  // the first file takes no further name (immutable or append-only)
  CopyImmutable,   // the copy's name cannot go (immutable or append-only)
};
// What SameSecurity read of a pair it found alike, just after it found both at their
// stamps: on Linux a digest of their extended attributes (equal for both). While both
// stamps stand, change times included, that is what they still have (a new attribute
// moves the change time), and the replacement need not read it again. Not known when
// nothing was read, and on Windows, whose replacement holds the copy open instead.
struct TSecuritySeen {
  bool Known = false;
  uint64_t Attributes = 0;
  // The digest of a file without extended attributes: most files. All a plan keeps of
  // what it read is whether a pair was such a pair.
  static constexpr uint64_t kNoAttributes = 0xcbf29ce484222325ull;
  bool Plain() const { return Known && Attributes == kNoAttributes; }
  static TSecuritySeen PlainPair() { return TSecuritySeen{true, kNoAttributes}; }
};
TSecurityMatch SameSecurity(TDir firstDir, const std::string& firstName, const TFileStamp& first, TDir copyDir,
                            const std::string& copyName, const TFileStamp& copy, TSecuritySeen* seen = nullptr);

// The bytes the file occupies on disk, for an entry listed by ListFolder: its length for
// an ordinary file, the stored bytes for a compressed or sparse one; -1 when it cannot be
// read.
int64_t SizeOnDiskOf(TDir dir, const TSearchRec& file);
// The same for several entries of dir at once, with fewer calls to the system than one
// per file where the system allows: sizes[i] is what SizeOnDiskOf gives for *files[i].
void SizesOnDiskOf(TDir dir, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes);
// Where files' data lies on the disk, as far as other files may share it (clones, snapshots
// and other copies that share their data with these files name the same places): each
// place is a start on the disk and the bytes there.
struct TDataPlaces {
  std::vector<std::pair<uint64_t, int64_t>> Places;  // of every file, in the files' order
  std::vector<uint32_t> Ends;  // Ends[i]: where the places of the i-th file end in Places
};
// SizesOnDiskOf, and the places of the files' data that other files may share: each
// file's own once (on Linux all of them as root, else those the file system marks shared;
// none on Windows).
void SizesOnDiskOf(TDir dir, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes,
                   TDataPlaces& places);
// The same for dir/name and for a path.
int64_t SizeOnDiskAt(TDir dir, const std::string& name);
int64_t SizeOnDiskOfPath(const std::string& path);

// The bytes the drive holding dir has free for the user, once what was changed so far is
// written out (a removal may free room only then); false when that cannot be told.
bool FreeSpaceOf(TDir dir, int64_t& bytes);

// Switches compression of the regular file dir/name on (its data is written compressed
// now) or off; false on any failure and where the volume has no per-file compression.
bool CompressFileAt(TDir dir, const std::string& name, bool compress);

// Creates newPath as a further name of the file existingPath (links not followed); false
// when newPath exists or on any other failure, and then nothing changed.
bool MakeLink(const std::string& newPath, const std::string& existingPath);

// The outcome of a replacement of a copy's name by a further name of the first file.
enum class TReplaceResult {
  Replaced,     // the copy's name now names the first file
  LinkLimit,    // the first file has the most links the file system allows
  CrossDevice,  // the two names lie on different volumes or mounts
  Changed,      // first or copy was written, replaced or removed meanwhile: both stay
  Immutable,    // the file system will not let the copy's name go
  ReadOnly,     // the copy's folder or the file system takes no changes
  InUse,        // another program holds the copy or the first file (sharing, lock)
  AccessDenied, // the system refused access for another reason than the read-only rule
  NoSpace,      // no room on the drive (or in the user's quota) for the new name
  IoError,      // the drive reported an input/output error
  ReadOnlyDrive, // the drive or subvolume takes no changes (remounted read-only meanwhile)
  OnlineOnly,   // a cloud placeholder that takes no further name
  Failed,       // anything else; the copy keeps its name and content
};

// Gives the next temporary name to try beside the copy.
using TTemporaryNamer = std::string (*)(const std::string& madeFor);

// The system's part of ReplaceByLink (engine/replacebylink.h): replaces copyDir/copyName
// by a further name of firstDir/firstName, temporary names taken from namer. The rules
// are ReplaceByLink's; seen, what SameSecurity read of the two at their stamps, when known.
TReplaceResult ReplaceNameByLink(TDir firstDir, const std::string& firstName, TFileStamp& first, TDir copyDir,
                                 const std::string& copyName, const TFileStamp& copy, TTemporaryNamer namer,
                                 const TSecuritySeen& seen = {});

}  // namespace hv
