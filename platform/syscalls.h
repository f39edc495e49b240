#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct statx;

namespace hv {

// The system calls through which the optimizer reads and changes the tree: one table,
// whose entries production code leaves at the real calls. A test replaces an entry for
// a while (TScopedSysCall), with any callable, to make a call fail or to let another
// "process" act at a moment a real file system cannot be made to produce on demand.
// The table is read by the run's thread: replace entries only while no run is going.
struct TSysCalls {
  std::function<int(int dirFd, const char* name, int flags, mode_t mode)> OpenAt;
  // openat2 with RESOLVE_NO_SYMLINKS, for an O_PATH descriptor of a folder path.
  std::function<int(int dirFd, const char* path)> OpenPathNoLinks;
  std::function<int(int dirFd, const char* name, int flags, unsigned mask, struct statx* st)> StatX;
  std::function<int(int dirFd, const char* name, struct stat* st, int flags)> FStatAt;
  std::function<int(int fd, struct stat* st)> FStat;
  // Every name of the open folder, "." and ".." included, in the file system's order;
  // false when the folder cannot be read.
  std::function<bool(int dirFd, std::vector<std::string>& names)> ListNames;
  std::function<int(int oldDirFd, const char* oldName, int newDirFd, const char* newName, int flags)> LinkAt;
  std::function<int(int oldDirFd, const char* oldName, int newDirFd, const char* newName, unsigned flags)> RenameAt;
  std::function<int(int dirFd, const char* name, int flags)> UnlinkAt;
  std::function<ssize_t(int fd, void* buffer, size_t count)> Read;
  // The file-system controls: compression (defragmenting with a compression type) and
  // the extent queries of the size on disk.
  std::function<int(int fd, unsigned long request, void* argument)> Ioctl;
  std::function<int(int fd, const char* name, const void* value, size_t size, int flags)> FSetXattr;
  std::function<int(int fd, const char* name)> FRemoveXattr;
};

TSysCalls& SysCalls();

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
