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
