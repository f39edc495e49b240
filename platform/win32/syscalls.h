#pragma once
#include "platform/win32/windowsapi.h"

#include <functional>

namespace hv {

// The Windows table: the wide-character calls that open, list, read, link, rename, remove,
// compress and measure, the owner query and the volume query. Paths are as SystemPath gives them.
struct TSysCalls {
  std::function<HANDLE(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags)> Create;
  std::function<BOOL(HANDLE file, BY_HANDLE_FILE_INFORMATION* info)> FileInfo;
  // Listing (FileIdBothDirectoryInfo) and the other classes read by handle.
  std::function<BOOL(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* buffer, DWORD size)>
      FileInfoEx;
  // Renames (FileRenameInfoEx) and removals (FileDispositionInfoEx, FileDispositionInfo) by handle.
  std::function<BOOL(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* buffer, DWORD size)>
      SetFileInfo;
  std::function<BOOL(const wchar_t* newName, const wchar_t* existingName)> HardLink;
  std::function<BOOL(const wchar_t* existingName, const wchar_t* newName, DWORD flags)> Move;
  std::function<BOOL(HANDLE file, void* buffer, DWORD count, DWORD* read)> Read;
  std::function<BOOL(HANDLE file, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned)>
      IoControl;
  std::function<DWORD(const wchar_t* path, DWORD* high)> CompressedSize;
  // GetSecurityInfo for the owner and the access list: the owner SID inside a descriptor
  // (which holds the access list too) the caller frees with LocalFree; the system's
  // error code, ERROR_SUCCESS when it worked.
  std::function<DWORD(HANDLE file, PSID* owner, PSECURITY_DESCRIPTOR* descriptor)> Owner;
  // GetVolumeInformationByHandleW for an open folder: the file system's name and flags of
  // the volume that holds it.
  std::function<BOOL(HANDLE folder, wchar_t* fileSystem, DWORD fileSystemSize, DWORD* flags)> VolumeInformation;
  // Whether path lies under a cloud files sync root (CfGetSyncRootInfoByPath); false
  // where the system has no cloud files service.
  std::function<bool(const wchar_t* path)> InSyncRoot;
  // The writes of a restore's copies.
  std::function<BOOL(HANDLE file, const void* buffer, DWORD count, DWORD* written)> Write;
  // GetDiskFreeSpaceExW: the bytes free for the caller on the volume that holds path.
  std::function<BOOL(const wchar_t* path, ULARGE_INTEGER* freeForCaller)> DiskFreeSpace;
};

TSysCalls& SysCalls();

}  // namespace hv
