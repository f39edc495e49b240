#include "platform/folderaccess.h"

#include <windows.h>

#include "platform/syscalls.h"
#include "platform/win32/widepath.h"

namespace hv {

namespace {

// Opens the folder asking for access; the system checks it against the folder's access
// list at the open.
DWORD TryOpen(const std::wstring& path, DWORD access) {
  HANDLE handle = SysCalls().Create(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::CloseHandle(handle);
  return ERROR_SUCCESS;
}

}  // namespace

bool UnderCloudSyncRoot(const std::string& path) { return SysCalls().InSyncRoot(SystemPath(path).c_str()); }

TFolderCheck CheckFolderAccess(const std::string& path) {
  const std::wstring systemPath = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(systemPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {TFolderAccess::Missing, static_cast<int>(::GetLastError())};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {TFolderAccess::NotFolder, ERROR_DIRECTORY};
  if (const DWORD error = TryOpen(systemPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE))
    return {TFolderAccess::Unreadable, static_cast<int>(error)};
  if (const DWORD error = TryOpen(systemPath, FILE_ADD_FILE | FILE_DELETE_CHILD))
    return {TFolderAccess::NotWritable, static_cast<int>(error)};
  return {};
}

}  // namespace hv
