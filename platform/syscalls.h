#pragma once
// The system calls through which the platform layer reads and changes the tree: one
// table per system (platform/posix/syscalls.h, platform/win32/syscalls.h), whose entries
// production code leaves at the real calls. A test replaces an entry for a while
// (TScopedSysCall), with any callable, to make a call fail or to let another "process"
// act at a moment a real file system cannot be made to produce on demand. The table is
// read by the run's thread: replace entries only while no run is going.
#include <utility>

#ifdef _WIN32
#include "platform/win32/syscalls.h"
#else
#include "platform/posix/syscalls.h"
#endif

namespace hv {

// Replaces one entry of SysCalls() for the lifetime of the guard.
template <typename TFn>
class TScopedSysCall {
public:
  template <typename TReplacement>
  TScopedSysCall(TFn TSysCalls::*slot, TReplacement replacement) : FSlot(slot), FSaved(SysCalls().*slot) {
    SysCalls().*slot = TFn(std::move(replacement));
  }
  ~TScopedSysCall() { SysCalls().*FSlot = std::move(FSaved); }
  TScopedSysCall(const TScopedSysCall&) = delete;
  TScopedSysCall& operator=(const TScopedSysCall&) = delete;

private:
  TFn TSysCalls::*FSlot;
  TFn FSaved;
};

template <typename TFn, typename TReplacement>
TScopedSysCall(TFn TSysCalls::*, TReplacement) -> TScopedSysCall<TFn>;

}  // namespace hv
