#include "platform/syscalls.h"

#include <aclapi.h>

namespace hv {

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
        return ::SetFileInformationByHandle(file, infoClass, buffer, size);
      },
      [](const wchar_t* newName, const wchar_t* existingName) {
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
        return ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner,
                                 nullptr, nullptr, nullptr, descriptor);
      },
      [](const wchar_t* root, wchar_t* fileSystem, DWORD fileSystemSize, DWORD* flags) {
        DWORD serial = 0;
        DWORD maxComponent = 0;
        return ::GetVolumeInformationW(root, nullptr, 0, &serial, &maxComponent, flags, fileSystem, fileSystemSize);
      },
  };
  return calls;
}

}  // namespace hv
