/*
 * Fills the table of Windows calls that file work goes through, chiefly thin forwards that fix the
 * arguments callers cannot choose. The table is built on the first SysCalls() and handed out by
 * mutable reference, so an entry replaced there changes for all later callers. Its entries are
 * positional and must keep the field order of TSysCalls. A forward does nothing after its system
 * call, so GetLastError still holds that call's error.
 */
#include "platform/syscalls.h"

#include <aclapi.h>

namespace hv {

namespace {

// cldapi.dll's CfGetSyncRootInfoByPath, looked up when first asked: the library comes
// with Windows 10 1709 and later, and importing it would keep the program from starting
// on any system without it (Wine among them).
bool InCloudSyncRoot(const wchar_t* path) {
  using TGetSyncRootInfo = HRESULT(WINAPI*)(LPCWSTR path, int infoClass, void* info, DWORD size, DWORD* returned);
  // Looked up once, thread-safely, and a null result is kept as well, so a missing library is not
  // tried again. The library stays loaded because the pointer leads into it.
  static const TGetSyncRootInfo getInfo = [] {
    const HMODULE library = ::LoadLibraryExW(L"cldapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library ? reinterpret_cast<TGetSyncRootInfo>(
                         reinterpret_cast<void*>(::GetProcAddress(library, "CfGetSyncRootInfoByPath")))
                   : nullptr;
  }();
  if (!getInfo) return false;
  // CF_SYNC_ROOT_INFO_BASIC (0): the sync root's file id, 8 bytes. The call fails for a
  // path under no sync root.
  LARGE_INTEGER rootId{};
  DWORD returned = 0;
  const HRESULT result = getInfo(path, 0, &rootId, sizeof rootId, &returned);
  // ERROR_MORE_DATA also means yes: a root was found, but its information did not fit the 8 bytes.
  return SUCCEEDED(result) || result == HRESULT_FROM_WIN32(ERROR_MORE_DATA);
}

}  // namespace

TSysCalls& SysCalls() {
  static TSysCalls calls{
      [](const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
        return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
      },
      [](HANDLE file, BY_HANDLE_FILE_INFORMATION* info) { return ::GetFileInformationByHandle(file, info); },
      [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* buffer, DWORD size) {
        return ::GetFileInformationByHandleEx(file, infoClass, buffer, size);
      },
      [](HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* buffer, DWORD size) {
        // Has the same signature as the entry before it, so swapping the two would still compile.
        return ::SetFileInformationByHandle(file, infoClass, buffer, size);
      },
      [](const wchar_t* newName, const wchar_t* existingName) {
        // The new name comes first here, while the move below takes the existing name first.
        return ::CreateHardLinkW(newName, existingName, nullptr);
      },
      [](const wchar_t* existingName, const wchar_t* newName, DWORD flags) {
        return ::MoveFileExW(existingName, newName, flags);
      },
      [](HANDLE file, void* buffer, DWORD count, DWORD* read) { return ::ReadFile(file, buffer, count, read, nullptr); },
      [](HANDLE file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
        return ::DeviceIoControl(file, code, in, inSize, out, outSize, returned, nullptr);
      },
      [](const wchar_t* path, DWORD* high) { return ::GetCompressedFileSizeW(path, high); },
      [](HANDLE file, PSID* owner, PSECURITY_DESCRIPTOR* descriptor) {
        // The access list gets no pointer of its own; it is asked for so that the descriptor
        // contains it.
        return ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner,
                                 nullptr, nullptr, nullptr, descriptor);
      },
      [](HANDLE folder, wchar_t* fileSystem, DWORD fileSystemSize, DWORD* flags) {
        DWORD serial = 0;
        DWORD maxComponent = 0;
        return ::GetVolumeInformationByHandleW(folder, nullptr, 0, &serial, &maxComponent, flags, fileSystem,
                                               fileSystemSize);
      },
      InCloudSyncRoot,
      [](HANDLE file, const void* buffer, DWORD count, DWORD* written) {
        return ::WriteFile(file, buffer, count, written, nullptr);
      },
      [](const wchar_t* path, ULARGE_INTEGER* freeForCaller) {
        // Where disk quotas apply, the caller's figure can be lower than the volume's total free
        // space.
        return ::GetDiskFreeSpaceExW(path, freeForCaller, nullptr, nullptr);
      },
  };
  return calls;
}

}  // namespace hv
