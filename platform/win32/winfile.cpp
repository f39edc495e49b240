#include "platform/win32/winfile.h"

#include "platform/syscalls.h"
#include "platform/win32/widepath.h"

namespace hv {

std::wstring EntryPath(TDir dir, const std::string& name) { return SystemPath(dir ? dir->Path + name : name); }

TFileHandle OpenEntry(TDir dir, const std::string& name, DWORD access, DWORD denyShare) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return TFileHandle(SysCalls().Create(EntryPath(dir, name).c_str(), access, kShareAll & ~denyShare, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
}

bool InfoOf(TFile file, BY_HANDLE_FILE_INFORMATION& info) { return SysCalls().FileInfo(file, &info) != 0; }

bool IsRegular(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

TReplaceResult ResultOfError(DWORD error) {
  switch (error) {
    case ERROR_TOO_MANY_LINKS: return TReplaceResult::LinkLimit;
    case ERROR_NOT_SAME_DEVICE: return TReplaceResult::CrossDevice;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_SHARING_VIOLATION:  // open for writing by another program
    case ERROR_LOCK_VIOLATION: return TReplaceResult::Changed;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return TReplaceResult::ReadOnly;
    default: return TReplaceResult::Failed;
  }
}

TFileIndex IndexFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<TFileIndex>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

TFileStamp StampFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
  return TFileStamp{IndexFrom(info),
                    static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
                    static_cast<int64_t>(written * 100)};
}

}  // namespace hv
