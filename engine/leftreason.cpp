#include "engine/leftreason.h"

namespace hv {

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
  }
  return "unknown";
}

}  // namespace hv
