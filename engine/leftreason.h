#pragma once

namespace hv {

// Why a run left a file or folder as it was. Each is reported once per name, as the run
// meets it.
enum class TLeftReason {
  Unreadable,     // could not be opened or read
  ReadOnly,       // a copy without write permission
  Immutable,      // a copy the file system will not let go of (immutable, append-only)
  OtherMount,     // on another device or mount than the content's first file
  LinkLimit,      // the first file takes no more names
  Changed,        // written, replaced or removed while the run handled it
  OwnerDiffers,   // owner, group or permission bits differ from the first file's
  MovedOut,       // its folder is no longer reachable from the chosen folder
  Leftover,       // a temporary name of an earlier run that could not be proved spare
  OnlineOnly,     // a cloud placeholder whose bytes are kept only online (never read here)
  InUse,          // held by another program (a sharing or lock violation)
  AccessDenied,   // the system refused access for another reason than the read-only rule
  NoSpace,        // the drive (or the user's quota) had no room for the change
  IoError,        // the drive reported an input/output error
  ReadOnlyDrive,  // the drive or subvolume takes no changes
  NotUncompressed,  // a restore could not switch its compression off
};

// The reason as one lower-case word or phrase, for messages ("unreadable", ...).
const char* LeftReasonText(TLeftReason reason);

// Why the system call that just failed on a file (an open, a read, a new file) failed, as
// a person is told; "unreadable" for a cause the system does not tell apart.
TLeftReason ReasonOfLastFailure();

}  // namespace hv
