/*
 * Decides whether a run may start in a folder and words the refusal if it may not. CheckRun asks
 * about the folder first, then the drive, and returns at the first refusal; notes are gathered
 * only once both pass. The resulting TRunCheck carries the reason and the system's error number,
 * which the two text functions turn into a message for a window or for the command line.
 */
#include "engine/runcheck.h"

#include "engine/programtexts.h"
#include "platform/compressedsize.h"
#include "platform/console.h"
#include "platform/folderaccess.h"

namespace hv {

namespace {

// Leaves Notes empty, since notes belong to a run that may go on. An error of 0 means that the
// system gave no reason to show.
TRunCheck Refused(TRunRefusal refusal, int exitStatus, int error = 0) {
  TRunCheck check;
  check.Refusal = refusal;
  check.ExitStatus = exitStatus;
  check.Error = error;
  return check;
}

TRunCheck CheckFolder(const std::string& folder) {
  const TFolderCheck access = CheckFolderAccess(folder);
  switch (access.Access) {
    case TFolderAccess::Ok: break;
    case TFolderAccess::Missing: return Refused(TRunRefusal::FolderMissing, kExitFolder, access.Error);
    case TFolderAccess::NotFolder: return Refused(TRunRefusal::NotAFolder, kExitFolder);
    case TFolderAccess::Unreadable: return Refused(TRunRefusal::FolderUnreadable, kExitFolder, access.Error);
    case TFolderAccess::NotWritable:
      // A read-only volume is an unsuitable drive, which the drive check says.
      if (IsReadOnlyVolumeError(access.Error)) break;
      // The error number is kept in the result, but neither refusal text shows it for this case.
      return Refused(TRunRefusal::NoPermission, kExitNoPermission, access.Error);
  }
  // A default TRunCheck has Refusal None, so MayRun() is true. A read-only volume also ends here,
  // which leaves its refusal to the drive check in CheckRun.
  return {};
}

// The permission refusal, with what to check where the system may guard folders itself.
std::string NoPermissionText() {
  std::string text = kNoPermissionMessage;
  if (SystemGuardsFolders()) text += std::string("\n") + kGuardedFolderNote;
  return text;
}

// "what: the system's reason." with one full stop, whether or not the system's text ends
// with one (Windows' texts do, the C library's do not).
std::string WithReason(const std::string& what, int error) {
  std::string text = what + ": " + SystemErrorText(error);
  if (text.empty() || text.back() != '.') text += '.';
  return text;
}

}  // namespace

TRunCheck CheckRun(const std::string& folder, const TRunOptions& options, const TVolumeCheck& volumeCheck) {
  if (TRunCheck folderCheck = CheckFolder(folder); !folderCheck.MayRun()) return folderCheck;
  const std::string path = RunPath(folder);
  const TDriveCheck drive = volumeCheck(path);
  // Must come before the Suitable test: a check that failed is reported with its reason and exit
  // status 4, not as an unsuitable drive with status 1.
  if (drive.Error != 0) return Refused(TRunRefusal::DriveUnchecked, kExitFolder, drive.Error);
  if (!drive.Suitable) return Refused(TRunRefusal::DriveUnsuitable, kExitDrive);
  TRunCheck check;
  // At most one of these two notes is added: a dry run with compression gets its own note, and the
  // size check is then skipped. The cloud note below is independent, so a check can carry two
  // notes.
  if (options.Compress && options.DryRun)
    check.Notes.push_back(kDryRunCompressionNote);
  else if (options.Compress && !CompressedSizesReadable(path))
    check.Notes.push_back(kCompressedSizeNote);
  if (UnderCloudSyncRoot(path)) check.Notes.push_back(kCloudFolderNote);
  return check;
}

std::string WindowRefusalText(const TRunCheck& check) {
  switch (check.Refusal) {
    // Without a refusal the switch falls out to the empty string below. Leaving out a default lets
    // compilers that warn about unhandled enumerators point out a new refusal here.
    case TRunRefusal::None: break;
    case TRunRefusal::FolderMissing: return WithReason("The selected folder cannot be reached", check.Error);
    case TRunRefusal::NotAFolder: return "The selected item is not a folder.";
    case TRunRefusal::FolderUnreadable:
      return WithReason("The files in the selected folder cannot be read", check.Error);
    case TRunRefusal::NoPermission: return NoPermissionText();
    case TRunRefusal::DriveUnchecked:
      return WithReason("The drive of the selected folder cannot be checked", check.Error);
    case TRunRefusal::DriveUnsuitable: return kDriveMessage;
  }
  return {};
}

// Each refusal ends with a line end, ready to be written as it is, unlike the window's texts.
std::string DriverRefusalText(const TRunCheck& check, const std::string& shownFolder) {
  switch (check.Refusal) {
    case TRunRefusal::None: break;
    case TRunRefusal::FolderMissing:
      return "hvsave: cannot reach '" + shownFolder + "': " + SystemErrorText(check.Error) + "\n";
    case TRunRefusal::NotAFolder: return "hvsave: '" + shownFolder + "' is not a folder\n";
    case TRunRefusal::FolderUnreadable:
      return "hvsave: cannot read the folder '" + shownFolder + "': " + SystemErrorText(check.Error) + "\n";
    // May already hold two lines, joined inside NoPermissionText; only the last line end is added
    // here.
    case TRunRefusal::NoPermission: return NoPermissionText() + "\n";
    case TRunRefusal::DriveUnchecked:
      // Without the mount table nothing tells the drive: the folder cannot be looked at.
      return "hvsave: cannot check the drive of '" + shownFolder +
             "': the mount table cannot be read: " + SystemErrorText(check.Error) + "\n";
    case TRunRefusal::DriveUnsuitable: return std::string(kDriveMessage) + "\n";
  }
  return {};
}

}  // namespace hv
