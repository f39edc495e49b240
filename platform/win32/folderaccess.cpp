#include "platform/folderaccess.h"

#include "platform/win32/windowsapi.h"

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

std::string FullFolderPath(const std::string& path) {
  const std::wstring typed = Widen(path);
  if (typed.empty() || typed.rfind(L"\\\\?\\", 0) == 0) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(typed.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      // The current folder of a drive may come with its final separator; a root keeps it.
      while (full.size() > 3 && full.back() == L'\\') full.pop_back();
      return Narrow(full);
    }
    full.resize(length);
  }
}

bool SystemGuardsFolders() { return true; }

bool UnderCloudSyncRoot(const std::string& path) { return SysCalls().InSyncRoot(SystemPath(path).c_str()); }

TFolderCheck CheckFolderAccess(const std::string& path) {
  const std::wstring systemPath = SystemPath(path);
  const DWORD attributes = ::GetFileAttributesW(systemPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {TFolderAccess::Missing, static_cast<int>(::GetLastError())};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {TFolderAccess::NotFolder, ERROR_DIRECTORY};
  if (const DWORD error = TryOpen(systemPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE))
    return {TFolderAccess::Unreadable, static_cast<int>(error)};
  // A replacement adds a name to the folder; the copy's name goes by the copy's own DELETE
  // right, which the usual "Modify" gives where it leaves out deleting the folder's
  // children (FILE_DELETE_CHILD). A copy that refuses it is that file's reason.
  if (const DWORD error = TryOpen(systemPath, FILE_ADD_FILE))
    return {TFolderAccess::NotWritable, static_cast<int>(error)};
  return {};
}

}  // namespace hv
