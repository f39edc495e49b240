#include "engine/copyreplace.h"

#include "engine/ntfsfile.h"
#include "engine/replacebylink.h"
#include "engine/sizecandidates.h"

namespace hv {

TFileCRCUnit FirstOfContent(const TCopy& copy) {
  TFileCRCUnit record;
  record.Folder = copy.Folder.Index;
  record.Name = copy.File.Name;
  record.Ino = copy.File.Ino;
  TOwner owner;
  if (OwnerOf(copy.Folder.Dir, copy.File, owner)) record.Owner = owner;
  record.Size = copy.File.Size;
  return record;
}

TTake TCopyReplacer::Take(uint32_t r, TCopy& copy, TCompared how, uint32_t ordinal) {
  // A read-only copy keeps its name and content; it is not a new content either.
  // So is a copy in a folder that takes no removals: its name could not go, and the
  // temporary name made beside it would stay for good.
  if ((copy.File.Attr & faReadOnly) || FFolders.TakesNoRemovals(copy.Folder.Index)) {
    copy.Leave(TLeftReason::ReadOnly);
    return TTake::Settled;
  }
  // Linked, the copy's name would give the first file's owner and mode to whoever
  // opens it, and the copy's owner and mode to the first file's name.
  // The stamps' owners and modes are the files' as their bytes were read; the
  // replacement checks that they still are.
  const TFileCRCUnit& record = FIndex[r];
  TOwner owner;
  if (!record.Owner || !OwnerOf(copy.Folder.Dir, copy.File, owner) || owner != *record.Owner ||
      !SameOwnerAndMode(copy.Stamp, record.Stamp)) {
    copy.OwnerDiffers = true;
    return TTake::Next;
  }
  return Replace(r, copy, how, ordinal);
}

void TCopyReplacer::CompressRecord(uint32_t r) {
  TFileCRCUnit& record = FIndex[r];
  if (!FCompress || FPlan || FFolders.MovedOut(record.Folder)) return;
  auto dir = FFolders.Open(record.Folder);
  if (!dir || !FFolders.StillInTree(record.Folder)) return;
  // Compressing sets a property of the file, which moves its change time: the record
  // takes the new stamp when nothing else moved.
  TFileStamp before, after;
  const bool asRecorded = StampOf(dir->Get(), record.Name, before) && before == record.Stamp;
  SetFileCompressionAt(dir->Get(), record.Name, true);
  if (asRecorded && StampOf(dir->Get(), record.Name, after) && SameButChangeTime(after, before)) record.Stamp = after;
}

// The reason a copy keeps its name when the system refused its replacement.
TLeftReason ReasonOfRefusal(TReplaceResult result) {
  switch (result) {
    case TReplaceResult::Immutable: return TLeftReason::Immutable;
    case TReplaceResult::ReadOnly: return TLeftReason::ReadOnly;
    case TReplaceResult::InUse: return TLeftReason::InUse;
    case TReplaceResult::AccessDenied: return TLeftReason::AccessDenied;
    case TReplaceResult::NoSpace: return TLeftReason::NoSpace;
    case TReplaceResult::IoError: return TLeftReason::IoError;
    case TReplaceResult::OnlineOnly: return TLeftReason::OnlineOnly;
    case TReplaceResult::ReadOnlyDrive: return TLeftReason::ReadOnlyDrive;
    default: return TLeftReason::Unreadable;
  }
}

// Links the copy's name to record r.
TTake TCopyReplacer::Replace(uint32_t r, TCopy& copy, TCompared how, uint32_t ordinal) {
  TFileCRCUnit& record = FIndex[r];
  // The copy's bytes are compared: it is let go, as some systems will not replace a
  // name whose file is open.
  copy.Handle.Reset();
  // The first file's folder may have to be opened again from the root, which takes
  // calls that may wait: it is opened before the folders are checked, so that nothing
  // stands between their check and the link.
  auto firstDir = FFolders.Open(record.Folder);
  // Equal bytes, owner and mode are not enough: access lists, capabilities and the
  // flags that limit what may be done to a file would pass to the other name too. Read
  // before the folders are checked, for the same reason.
  // A plan found them alike at the stamps the link checks below (and tells copy.Security).
  if (how != TCompared::Planned) copy.Security = TSecuritySeen();
  const TSecurityMatch security =
      firstDir && how != TCompared::Planned
          ? SameSecurity(firstDir->Get(), record.Name, record.Stamp, copy.Folder.Dir, copy.File.Name, copy.Stamp,
                         &copy.Security)
          : TSecurityMatch::Same;
  // Both folders must still lie inside the chosen folder: a replacement through a
  // handle of a folder moved away would change files outside it.
  if (!FFolders.StillInTree(copy.Folder.Index)) return TTake::Settled;
  const bool firstInTree =
      firstDir && (record.Folder == copy.Folder.Index || FFolders.StillInTree(record.Folder, true));
  if (!firstInTree) {
    // The first file is out of reach: this copy is the one later copies link to.
    TakeOver(r, copy);
    return TTake::Settled;
  }
  switch (security) {
    case TSecurityMatch::Same:
      break;
    case TSecurityMatch::Differs:
      copy.OwnerDiffers = true;
      return TTake::Next;
    case TSecurityMatch::FirstImmutable:
      // The first file takes no further name, as at the link limit: this copy is the one
      // later copies link to. The first file's reason is told once, as it is let go.
      FObserver.FileLeft(FFolders.PathOf(record.Folder) + record.Name, TLeftReason::Immutable);
      TakeOver(r, copy);
      return TTake::Settled;
    case TSecurityMatch::CopyImmutable:
      copy.Leave(TLeftReason::Immutable);
      return TTake::Settled;
  }
  if (FPlan) return WouldReplace(r, firstDir->Get(), copy, how, ordinal);
  const TReplaceResult result =
      ReplaceByLink(firstDir->Get(), record.Name, record.Stamp, copy.Folder.Dir, copy.File.Name, copy.Stamp,
                    copy.Security);
  switch (result) {
    case TReplaceResult::Replaced:
      FNoSpaceInARow = 0;
      FObserver.DuplicateReplaced();
      return TTake::Settled;
    case TReplaceResult::LinkLimit:
      // The first file takes no more names: this copy stays and is the one later copies
      // of the content link to.
      TakeOver(r, copy);
      copy.Leave(TLeftReason::LinkLimit);
      return TTake::Settled;
    case TReplaceResult::CrossDevice:
      // Another mount, where the mount was not told apart: try the next equal content.
      copy.Leave(TLeftReason::OtherMount);
      return TTake::Next;
    case TReplaceResult::Changed:
      return Changed(copy, how);
    default:
      // Refused for a reason of the system's: the copy keeps its name and its own file.
      if (result == TReplaceResult::NoSpace) ++FNoSpaceInARow;
      copy.Leave(ReasonOfRefusal(result));
      return TTake::Settled;
  }
}

// The plan's replacement: the checks of ReplaceByLink that need no change, first and
// copy still as they were compared; what only trying the link can show (the link limit,
// a copy the file system will not let go, a folder that takes no new name) it cannot.
TTake TCopyReplacer::WouldReplace(uint32_t r, TDir firstDir, TCopy& copy, TCompared how, uint32_t ordinal) {
  const TFileCRCUnit& record = FIndex[r];
  // SameSecurity found both at their stamps as it read them; else they are looked at here.
  TFileStamp first, now;
  if (!copy.Security.Known && (!StampOf(firstDir, record.Name, first) || first != record.Stamp ||
                               !StampOf(copy.Folder.Dir, copy.File.Name, now) || now != copy.Stamp))
    return Changed(copy, how);
  FPlan->Freed.WouldLink(copy.File, SizeOnDiskOf(copy.Folder.Dir, copy.File));
  FPlan->AddLink(copy, r, ordinal);
  FObserver.WouldLink(*copy.Folder.Path + copy.File.Name, FFolders.PathOf(record.Folder) + record.Name);
  return TTake::Settled;
}

// The copy or its first file changed since their bytes were compared, and the copy kept
// its name. Compared before, the copy is compared again as it is now; compared just now,
// it stays.
TTake TCopyReplacer::Changed(TCopy& copy, TCompared how) {
  if (how != TCompared::Now) return TTake::ReadAgain;
  copy.Leave(TLeftReason::Changed);
  return TTake::Settled;
}

void TCopyReplacer::TakeOver(uint32_t r, const TCopy& copy) {
  TFileCRCUnit& record = FIndex[r];
  record.Folder = copy.Folder.Index;
  record.Name = copy.File.Name;
  FIndex.SetInode(r, ContentKeyOf(copy.File), copy.File.Ino);
  record.Stamp = copy.Stamp;
}

}  // namespace hv
