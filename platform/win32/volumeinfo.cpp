#include "platform/volumeinfo.h"

#include "platform/win32/windowsapi.h"

#include "platform/handles.h"
#include "platform/syscalls.h"
#include "platform/win32/volumeinfo.h"
#include "platform/win32/widepath.h"

namespace hv {

TWinVolume QueryWinVolume(const std::string& path) {
  TWinVolume volume;
  const std::wstring systemPath = SystemPath(path);
  const HANDLE handle = SysCalls().Create(systemPath.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return volume;
  const TFileHandle folder(handle);
  wchar_t fileSystem[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (!SysCalls().VolumeInformation(folder.Get(), fileSystem, MAX_PATH + 1, &flags)) return volume;
  volume.Found = true;
  volume.FileSystem = fileSystem;
  volume.Flags = flags;
  // Through a junction the root is that of the volume it leads to, which may be mounted
  // in a folder of any length: room for the longest path the wide calls take.
  std::wstring root(32768, L'\0');
  if (::GetVolumePathNameW(systemPath.c_str(), root.data(), static_cast<DWORD>(root.size())))
    volume.Root = root.substr(0, root.find(L'\0'));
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
