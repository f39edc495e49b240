/*
 * Closes the handles that the two owners hold; a failed CloseHandle shows only in Reset's result,
 * since ownership ends either way.
 */
#include "platform/handles.h"

#include "platform/win32/windowsapi.h"

namespace hv {

TFileHandle::TFileHandle(TFile handle) : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}

bool TFileHandle::Reset(TFile handle) {
  bool ok = true;
  if (FHandle) ok = ::CloseHandle(FHandle) != 0;
  FHandle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  return ok;
}

bool TDirHandle::Reset() {
  bool ok = true;
  // A null or INVALID_HANDLE_VALUE handle counts as nothing to close and gives true.
  if (FFolder && FFolder->Handle && FFolder->Handle != INVALID_HANDLE_VALUE) ok = ::CloseHandle(FFolder->Handle) != 0;
  FFolder.reset();
  return ok;
}

}  // namespace hv
