#pragma once
#include <cstdint>
#include <string>

#include "platform/fileio.h"
#include "platform/findfile.h"
#include "platform/handles.h"

namespace hv {

// The services a restore gives a name a file of its own with: a new file beside the name,
// its bytes as a clone of the shared file's data or as a copy of its bytes, and what the
// shared file has beside its bytes. Failures are results (false or an invalid handle),
// the system's reason kept for LastFailureKind (fileio.h). Safe from any thread.

// A new file made by CreateNewFileIn: invalid on failure; Named when it was given its
// name at once.
struct TNewFileHandle {
  TFileHandle File;
  bool Named = false;
};

// Creates an empty regular file in dir, open for reading and writing, which only its
// owner may open until its looks are copied (CopyFileLooks): without a name where the
// system allows (Linux' O_TMPFILE), so that a process killed before NameNewFile leaves
// nothing behind; else under name at once, which must not exist.
TNewFileHandle CreateNewFileIn(TDir dir, const std::string& name);

// Gives the new file that CreateNewFileIn made without a name the name dir/name. False
// when the name exists or on any other failure.
bool NameNewFile(TDir dir, TFile file, const std::string& name);

// Readies the empty new file to for from's bytes, before any is written: on Linux the
// no-copy-on-write flag as from has it (a clone needs it alike) and the compression
// property from's when keepCompression, else none (a new file takes its folder's); on
// Windows NTFS compression on when keepCompression and from is compressed, else off.
bool PrepareNewFile(TFile from, TFile to, bool keepCompression);

// Makes the empty file to a clone of the whole of from (FICLONE): the same bytes, sharing
// their place on the disk until either is written, so it takes almost no room and keeps
// from's compression. False where the volume makes no clones (always on Windows); to is
// then as it was.
bool CloneFileData(TFile from, TFile to);

// Writes the bytes of from, read from its start, into the empty file to; false on any
// failure, a full drive among them (LastFailureKind tells it).
bool CopyFileData(TFile from, TFile to);

// Gives to what from has beside its bytes, as far as the user may: on Linux the owner and
// group (as root; otherwise the group, where the user is one of it), the extended
// attributes (access lists, file capabilities, security labels, the user's own; not the
// btrfs properties), the permission bits, and last the access and write times; on Windows
// the attributes and the times. False when any step the user may take failed.
bool CopyFileLooks(TFile from, TFile to);

// True when the data of file, an entry of dir as ListFolder gave it, is stored compressed
// or the file is marked to be (the compression attribute or property).
bool IsStoredCompressed(TDir dir, const TSearchRec& file);
// The same for file open for reading, the entry's file as checked when it was opened.
bool IsOpenFileStoredCompressed(TFile file, const TSearchRec& entry);

// Gives dir/name, which held the shared file as stamped when it was read, the complete
// new file named dir/temporary as stamped once named, with the checks of ReplaceByLink
// (engine/replacebylink.h) and without a further name of the new file: on Linux the two
// names are exchanged, the temporary name is then checked to hold the shared file as
// stamped, with its attributes, and the name the new file; a write or a new file that
// came meanwhile sends the names back. Where the system has no exchange (Windows), the
// new file takes the name by ReplaceNameByLink, further temporary names from namer. The
// temporary name may hold the new file still, which is the caller's to remove.
TReplaceResult GiveNewFileTheName(TDir dir, const std::string& temporary, TFileStamp& made, const std::string& name,
                                  const TFileStamp& shared, TTemporaryNamer namer);

// Writes what was copied into file out to the disk, so that a name it takes holds its
// bytes after a crash as well; false on failure.
bool FlushFileData(TFile file);

// Switches the regular file dir/name back to uncompressed, in place, as
// CompressFileAt(dir, name, false) does (fileio.h), but without waiting for its data to
// be written where the system rewrites it later (btrfs): WriteOutVolume waits for all of
// them at once. False on any failure and where the volume has no per-file compression.
bool UncompressFileAt(TDir dir, const std::string& name);

// Writes out to the disk what was changed on the drive that holds dir and is not written
// yet (data rewritten uncompressed, new files), so that sizes read afterwards are those
// on the disk; false on failure. Nothing to do where every change is written as made.
bool WriteOutVolume(TDir dir);

// True when new files in dir can be clones of others (CloneFileData): a btrfs volume.
bool VolumeMakesClones(TDir dir);

// False where the system replaces no read-only name (Windows): such a name keeps its file.
bool ReadOnlyNamesCanBeSplit();

// The bytes free for the user on the drive that holds dir; false when the system cannot
// tell.
bool DriveFreeSpace(TDir dir, int64_t& bytes);

}  // namespace hv
