/*
 * Translates failures for messages: ReasonOfLastFailure turns the platform's failure kind into a
 * reason, and LeftReasonText turns a reason into fixed text. Neither keeps state of its own.
 */
#include "engine/leftreason.h"

#include "platform/fileio.h"

namespace hv {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
const char* LeftReasonText(TLeftReason reason) {
  switch (reason) {
    case TLeftReason::Unreadable: return "unreadable";
    case TLeftReason::ReadOnly: return "read-only";
    case TLeftReason::Immutable: return "immutable";
    case TLeftReason::OtherMount: return "other device or mount";
    case TLeftReason::LinkLimit: return "link limit";
    case TLeftReason::Changed: return "changed during the run";
    case TLeftReason::OwnerDiffers: return "owner or permissions differ";
    case TLeftReason::MovedOut: return "moved out of the tree";
    case TLeftReason::Leftover: return "leftover of an earlier run";
    case TLeftReason::OnlineOnly: return "online-only file";
    case TLeftReason::InUse: return "in use by another program";
    case TLeftReason::AccessDenied: return "access denied";
    case TLeftReason::NoSpace: return "no space left on the drive";
    case TLeftReason::IoError: return "input/output error";
    case TLeftReason::ReadOnlyDrive: return "read-only drive";
    case TLeftReason::NotUncompressed: return "could not be uncompressed";
  }
  // Each enumerator has its case above, so only a value from outside the enum gets here; a new
  // reason added without a case would too.
  return "unknown";
}

// Call it right after the failing call, before another one can replace the failure it reads.
TLeftReason ReasonOfLastFailure() {
  switch (LastFailureKind()) {
    case TFailureKind::Changed: return TLeftReason::Changed;
    case TFailureKind::NoSpace: return TLeftReason::NoSpace;
    case TFailureKind::IoError: return TLeftReason::IoError;
    case TFailureKind::ReadOnlyDrive: return TLeftReason::ReadOnlyDrive;
    case TFailureKind::InUse: return TLeftReason::InUse;
    case TFailureKind::AccessDenied: return TLeftReason::AccessDenied;
    case TFailureKind::OnlineOnly: return TLeftReason::OnlineOnly;
    case TFailureKind::Other: break;
  }
  return TLeftReason::Unreadable;
}

}  // namespace hv
