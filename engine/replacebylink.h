#pragma once
#include <string>

#include "engine/filecontent.h"

namespace hv {

enum class TReplaceResult {
  Replaced,     // the copy's name now names the first file
  LinkLimit,    // the first file has the most links the file system allows (EMLINK)
  CrossDevice,  // the two names lie on different mounts (EXDEV)
  Changed,      // first or copy was written, replaced or removed meanwhile: both stay
  Immutable,    // the file system will not let the copy's name go (EPERM)
  ReadOnly,     // the copy's folder or the file system takes no changes (EACCES, EROFS)
  Failed,       // anything else; the copy keeps its name and content
};

// Replaces the name copyDir/copyName by a further link to the file firstDir/firstName,
// without a moment in which the copy's name is missing and without losing a write that
// came after the two were compared: first and copy are the stamps taken when they were
// read. The first file is linked to a temporary name beside the copy and exchanged with
// the copy's name; the copy, now under the temporary name, is removed only when it is
// still as it was compared. Whatever else another process did meanwhile (a new file
// renamed over either name, a write, a removal), no name is removed unless it is seen to
// hold the first file or the inode another name still holds: the newest file stays
// reachable under the copy's name or, at worst, under the temporary name beside it. No
// link is followed.
TReplaceResult ReplaceByLink(int firstDir, const std::string& firstName, const TFileStamp& first, int copyDir,
                             const std::string& copyName, const TFileStamp& copy);

// Temporary names: ".hvsave-" RUN "-" N "-" TAG ".tmp", where RUN is random per process
// (so a reused process id cannot meet an old name) and TAG a hash of the name the
// temporary name was made for, by which a leftover of a killed run finds that name.
bool IsTemporaryName(const std::string& name);
// True when temporary was made for name (names of older runs, without a tag, never).
bool TemporaryNameMadeFor(const std::string& temporary, const std::string& name);
std::string MakeTemporaryName(const std::string& madeFor);

}  // namespace hv
