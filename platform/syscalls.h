#pragma once
#include <sys/types.h>

namespace hv {

// The system calls through which the optimizer changes the tree. Production code always
// uses the real calls; a test can swap one of them (TScopedSysCall) to make a call fail
// at a moment a real file system cannot be made to fail on demand.
struct TSysCalls {
  int (*LinkAt)(int oldDirFd, const char* oldName, int newDirFd, const char* newName, int flags);
  int (*RenameAt)(int oldDirFd, const char* oldName, int newDirFd, const char* newName, unsigned flags);
  int (*UnlinkAt)(int dirFd, const char* name, int flags);
  ssize_t (*Read)(int fd, void* buffer, size_t count);
};

TSysCalls& SysCalls();

// Replaces one entry of SysCalls() for the lifetime of the guard.
template <typename TFn>
class TScopedSysCall {
public:
  TScopedSysCall(TFn TSysCalls::*slot, TFn replacement) : FSlot(slot), FSaved(SysCalls().*slot) {
    SysCalls().*slot = replacement;
  }
  ~TScopedSysCall() { SysCalls().*FSlot = FSaved; }
  TScopedSysCall(const TScopedSysCall&) = delete;
  TScopedSysCall& operator=(const TScopedSysCall&) = delete;

private:
  TFn TSysCalls::*FSlot;
  TFn FSaved;
};

}  // namespace hv
