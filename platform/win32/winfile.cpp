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

bool IsOnlineOnly(DWORD attributes) {
  return (attributes & (kAttributeRecallOnOpen | kAttributeRecallOnDataAccess | FILE_ATTRIBUTE_OFFLINE)) != 0;
}

namespace {

// Codes that older headers leave out.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;
constexpr DWORD kErrorDeviceHardwareError = 483;

// The cloud files' own error codes (ERROR_CLOUD_FILE_*, 358 to 475, which older headers
// leave out): a sync client refused the change or the fetch, or a placeholder takes no
// further name (ERROR_CLOUD_FILE_INCOMPATIBLE_HARDLINKS, 396). Those that say a file is
// no cloud file (376, 390, 405) are not among them.
bool IsCloudFileError(DWORD error) {
  return error == 358 || (error >= 362 && error <= 366) || error == 374 || error == 375 ||
         (error >= 377 && error <= 383) || (error >= 386 && error <= 398 && error != 390) || error == 404 ||
         error == 426 || error == 434 || error == 475 || error == ERROR_FILE_OFFLINE;
}

}  // namespace

TReplaceResult ResultOfError(DWORD error) {
  switch (error) {
    case ERROR_TOO_MANY_LINKS: return TReplaceResult::LinkLimit;
    case ERROR_NOT_SAME_DEVICE: return TReplaceResult::CrossDevice;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return TReplaceResult::Changed;
    // Held by a game, the indexer, an antivirus scan: open without sharing what is asked.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return TReplaceResult::InUse;
    // An access list, Windows Security's controlled folder access, a rename over a file
    // held open: the read-only attribute is checked on its own before any of these.
    case ERROR_ACCESS_DENIED: return TReplaceResult::AccessDenied;
    case ERROR_WRITE_PROTECT: return TReplaceResult::ReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded: return TReplaceResult::NoSpace;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
    case kErrorDeviceHardwareError:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT: return TReplaceResult::IoError;
    default: return IsCloudFileError(error) ? TReplaceResult::OnlineOnly : TReplaceResult::Failed;
  }
}

TFileIndex IndexFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<TFileIndex>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

TFileStamp StampFrom(TFile file, const BY_HANDLE_FILE_INFORMATION& info) {
  const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
  // The change time moves with a new owner, access list or attribute too; the read-only
  // attribute is the mode a further name would hand on.
  FILE_BASIC_INFO basic{};
  const bool changeKnown = SysCalls().FileInfoEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
  TFileStamp stamp;
  stamp.Ino = IndexFrom(info);
  stamp.Size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  stamp.ModifiedNs = static_cast<int64_t>(written * 100);
  stamp.ChangedNs = changeKnown ? basic.ChangeTime.QuadPart * 100 : 0;
  stamp.Mode = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  return stamp;
}

}  // namespace hv
