#include "platform/volumeinfo.h"

#include <windows.h>

#include "platform/syscalls.h"
#include "platform/win32/volumeinfo.h"
#include "platform/win32/widepath.h"

namespace hv {

TWinVolume QueryWinVolume(const std::string& path) {
  TWinVolume volume;
  const std::wstring systemPath = SystemPath(path);
  // GetVolumePathNameW answers for a path that does not exist too (with its drive's root).
  if (::GetFileAttributesW(systemPath.c_str()) == INVALID_FILE_ATTRIBUTES) return volume;
  // The root is never longer than the path itself (plus its closing backslash).
  std::wstring root(systemPath.size() + 2, L'\0');
  if (!::GetVolumePathNameW(systemPath.c_str(), root.data(), static_cast<DWORD>(root.size()))) return volume;
  root.resize(root.find(L'\0'));
  wchar_t fileSystem[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (!SysCalls().VolumeInformation(root.c_str(), fileSystem, MAX_PATH + 1, &flags)) return volume;
  volume.Found = true;
  volume.Root = root;
  volume.FileSystem = fileSystem;
  volume.Flags = flags;
  return volume;
}

bool FileSystemSuitable(const std::wstring& fileSystem, uint32_t flags) {
  return fileSystem == L"NTFS" && (flags & FILE_FILE_COMPRESSION) != 0;
}

bool VolumeSuitable(const std::string& path) {
  const TWinVolume volume = QueryWinVolume(path);
  return volume.Found && FileSystemSuitable(volume.FileSystem, volume.Flags);
}

TDriveCheck CheckVolume(const std::string& path) { return VolumeSuitable(path); }

}  // namespace hv
