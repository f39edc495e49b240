#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/posix/attributes.h"
#include "platform/syscalls.h"

namespace hv {

namespace {

bool HasStamp(int dir, const std::string& name, const TFileStamp& expected) {
  TFileStamp now;
  return StampOf(dir, name, now) && now == expected;
}

// After the run's own link or exchange, which moved the file's change time.
bool HasStampButChangeTime(int dir, const std::string& name, const TFileStamp& expected, TFileStamp& now) {
  return StampOf(dir, name, now) && SameButChangeTime(now, expected);
}

bool HasAttributes(int dir, const std::string& name, uint64_t expected) {
  uint64_t now;
  return AttributesDigestAt(dir, name, now) && now == expected;
}

bool HasBytes(int dir, const std::string& name, const TFileStamp& expected) {
  TFileStamp now;
  return StampOf(dir, name, now) && SameBytes(now, expected);
}

bool InodeAt(int dir, const std::string& name, TFileIndex& ino) {
  struct stat st;
  if (SysCalls().FStatAt(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  ino = st.st_ino;
  return true;
}

// Removes the temporary name only when what it holds is seen to be the first file, or
// the file the first file's name holds now: then no content depends on it. Otherwise it
// stays, and is found again as a leftover.
void RemoveIfSpare(int copyDir, const std::string& temporary, int firstDir, const std::string& firstName,
                   TFileIndex firstIno) {
  TFileIndex held, atFirst;
  if (!InodeAt(copyDir, temporary, held)) return;
  if (held == firstIno || (InodeAt(firstDir, firstName, atFirst) && atFirst == held))
    SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
}

TReplaceResult FailureOf(int err) {
  switch (err) {
    // Where names are stored with their file (btrfs without extended refs), putting the
    // copy's longer name on the first file can meet the link limit that the shorter
    // temporary name still passed.
    case EMLINK: return TReplaceResult::LinkLimit;
    case EXDEV: return TReplaceResult::CrossDevice;
    case ENOENT:
    case ESTALE: return TReplaceResult::Changed;
    case EPERM: return TReplaceResult::Immutable;
    case EACCES: return TReplaceResult::ReadOnly;
    case EROFS: return TReplaceResult::ReadOnlyDrive;
    // A quota met is as full a drive for this user.
    case ENOSPC:
    case EDQUOT: return TReplaceResult::NoSpace;
    case EIO: return TReplaceResult::IoError;
    case ETXTBSY: return TReplaceResult::InUse;
    default: return TReplaceResult::Failed;
  }
}

// For file systems without an atomic exchange: the copy's stamp is checked just before
// a plain rename over it. A new file renamed over the copy's name between the check and
// the rename would be replaced; file systems with hard links and no exchange are rare.
TReplaceResult RenameOver(int firstDir, const std::string& firstName, TFileIndex firstIno, int copyDir,
                          const std::string& temporary, const std::string& copyName, const TFileStamp& copy) {
  if (!HasStamp(copyDir, copyName, copy)) {
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, firstIno);
    return TReplaceResult::Changed;
  }
  if (SysCalls().RenameAt(copyDir, temporary.c_str(), copyDir, copyName.c_str(), 0) != 0) {
    const int err = errno;
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, firstIno);
    return FailureOf(err);
  }
  return TReplaceResult::Replaced;
}

// The exchange brought a file other than the compared copy to the temporary name (a new
// save renamed over the copy's name, or the copy written since): it goes back under the
// copy's name by a second exchange, which again destroys nothing. What then stands at the
// temporary name is removed only if it is the first file; if another save came in the
// meantime, it stays there, beside the copy's name.
// A program that writes the copy in place may meanwhile have written again through the
// copy's name, that is into the first file, which then holds its newest bytes. So the way
// back is taken only while the copy's name holds the first file as it was compared, and
// after it the first file's temporary name goes only if the first file is still as it
// was: otherwise the name stays on the first file, or the temporary name beside it does.
// A first file given another owner or mode meanwhile still holds its bytes as compared:
// the way back is taken then too, so that the copy's name keeps its own.
TReplaceResult PutBack(int firstDir, const std::string& firstName, const TFileStamp& first, int copyDir,
                       const std::string& temporary, const std::string& copyName) {
  if (!HasBytes(copyDir, copyName, first) ||
      SysCalls().RenameAt(copyDir, temporary.c_str(), copyDir, copyName.c_str(), RENAME_EXCHANGE) != 0)
    return TReplaceResult::Changed;
  if (HasBytes(copyDir, temporary, first)) RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
  return TReplaceResult::Changed;
}

}  // namespace

TReplaceResult ReplaceNameByLink(int firstDir, const std::string& firstName, TFileStamp& first, int copyDir,
                                 const std::string& copyName, const TFileStamp& copy, TTemporaryNamer namer,
                                 const TSecuritySeen& seen) {
  if (copy.Ino == first.Ino) return TReplaceResult::Failed;  // nothing to replace
  // The attributes both have: read here unless SameSecurity read them at the stamps
  // checked below. Either way the stamps' change times tell whether they still stand.
  uint64_t copyAttributes, firstAttributes;
  if (seen.Known) {
    copyAttributes = firstAttributes = seen.Attributes;
  } else if (!AttributesDigestAt(copyDir, copyName, copyAttributes) ||
             !AttributesDigestAt(firstDir, firstName, firstAttributes)) {
    return TReplaceResult::Changed;
  }
  // The first file as it was compared, its change time included: a new owner, mode or
  // attribute, or a rewrite that set the write time back, shows only there. From the
  // link on, its change time is the run's own.
  if (!HasStamp(firstDir, firstName, first)) return TReplaceResult::Changed;
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = namer(copyName);
    if (SysCalls().LinkAt(firstDir, firstName.c_str(), copyDir, temporary.c_str(), 0) == 0) break;
    if (errno == EEXIST && attempt < 16) continue;
    return FailureOf(errno);
  }
  // The new name must be the first file as it was compared, not one written or renamed
  // over it since. Then, right before the exchange, the copy as it was compared and the
  // new name as it was just seen, change times included: a rewrite that set its write
  // time back is seen only so. An attribute given to the first file since its stamp was
  // checked is seen after the exchange, on the copy's name, which then goes back.
  TFileStamp linked;
  if (!HasStampButChangeTime(copyDir, temporary, first, linked) || !HasStamp(copyDir, copyName, copy) ||
      !HasStamp(copyDir, temporary, linked)) {
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
    return TReplaceResult::Changed;
  }
  if (SysCalls().RenameAt(copyDir, temporary.c_str(), copyDir, copyName.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno == EINVAL) {
      // Nothing is looked at after a plain rename: the new name's attributes are read
      // before it.
      if (!HasAttributes(copyDir, temporary, firstAttributes)) {
        RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
        return TReplaceResult::Changed;
      }
      const TReplaceResult result = RenameOver(firstDir, firstName, first.Ino, copyDir, temporary, copyName, copy);
      TFileStamp now;
      if (result == TReplaceResult::Replaced && HasStampButChangeTime(copyDir, copyName, first, now)) first = now;
      return result;
    }
    const int err = errno;
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
    return FailureOf(err);
  }
  // The temporary name now holds what stood at the copy's name. Only the copy as it was
  // compared, with its owner, mode and attributes, may go; its bytes are the first
  // file's. The copy's name must hold the first file as it was compared too: an owner,
  // mode or attribute given to it right before the exchange would pass to the copy's
  // name. Either way the names go back, and the copy's name holds its own file again.
  TFileStamp held, named;
  if (!HasStampButChangeTime(copyDir, temporary, copy, held) || !HasAttributes(copyDir, temporary, copyAttributes))
    return PutBack(firstDir, firstName, first, copyDir, temporary, copyName);
  if (!StampOf(copyDir, copyName, named) || named.Ino != first.Ino) {
    // A new file came to the copy's name: the copy's old file, as compared, holds the
    // first file's bytes, which the first file still holds as compared, or it stays.
    if (HasBytes(firstDir, firstName, first)) SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
    return TReplaceResult::Changed;
  }
  // Bytes written through the copy's name now are written to the first file, as after
  // any replacement; an owner, mode or attribute given with its bytes as compared sends
  // the names back.
  if (SameBytes(named, first) && (!SameOwnerAndMode(named, first) || !HasAttributes(copyDir, copyName, firstAttributes)))
    return PutBack(firstDir, firstName, first, copyDir, temporary, copyName);
  // A failure here leaves the copy's old file under the temporary name: a spare name of
  // equal content, nothing lost, removed by a later run.
  SysCalls().UnlinkAt(copyDir, temporary.c_str(), 0);
  // The first file's stamp for the next copy: the run's link and exchange moved its
  // change time. One written since is found changed by the next replacement.
  if (SameButChangeTime(named, first)) first = named;
  return TReplaceResult::Replaced;
}

TReplaceResult GiveNewFileTheName(int dir, const std::string& temporary, TFileStamp& made, const std::string& name,
                                  const TFileStamp& shared, TTemporaryNamer namer) {
  if (made.Ino == shared.Ino) return TReplaceResult::Failed;
  // The attributes first, then both stamps as they were when the shared file was read and
  // the new file named, change times included: an attribute given since moved them.
  uint64_t sharedAttributes, madeAttributes;
  if (!AttributesDigestAt(dir, name, sharedAttributes) || !AttributesDigestAt(dir, temporary, madeAttributes) ||
      !HasStamp(dir, name, shared) || !HasStamp(dir, temporary, made))
    return TReplaceResult::Changed;
  if (SysCalls().RenameAt(dir, temporary.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) {
    // Without the exchange, the new file is given the name as a run gives a copy's name
    // the first file.
    if (errno == EINVAL) return ReplaceNameByLink(dir, temporary, made, dir, name, shared, namer);
    return FailureOf(errno);
  }
  // The temporary name holds what stood at the name: it may go only if it is the shared
  // file as it was read, with its attributes. A write or a new file that came meanwhile
  // sends the names back, and the name holds it again.
  TFileStamp held, named;
  if (!HasStampButChangeTime(dir, temporary, shared, held) || !HasAttributes(dir, temporary, sharedAttributes))
    return PutBack(dir, temporary, made, dir, temporary, name);
  if (!StampOf(dir, name, named) || named.Ino != made.Ino) {
    // A new file came to the name after the exchange: the shared file goes from the
    // temporary name only while another name keeps it.
    struct stat st;
    if (SysCalls().FStatAt(dir, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == shared.Ino &&
        st.st_nlink >= 2)
      SysCalls().UnlinkAt(dir, temporary.c_str(), 0);
    return TReplaceResult::Changed;
  }
  // Bytes written through the name now are the new file's, as after any replacement; an
  // owner, mode or attribute given to the new file with its bytes as made sends the names
  // back.
  if (SameBytes(named, made) && (!SameOwnerAndMode(named, made) || !HasAttributes(dir, name, madeAttributes)))
    return PutBack(dir, temporary, made, dir, temporary, name);
  // A failure here leaves a further name of the shared file, a spare name of equal
  // content, removed by a later run.
  SysCalls().UnlinkAt(dir, temporary.c_str(), 0);
  return TReplaceResult::Replaced;
}

}  // namespace hv
