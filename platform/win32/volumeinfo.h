#pragma once
#include <cstdint>
#include <string>

namespace hv {

// What the volume query of Windows tells of the volume that holds a path.
struct TWinVolume {
  bool Found = false;       // the volume root was found and answered
  std::wstring Root;        // "C:\", "\\server\share\", a mounted folder
  std::wstring FileSystem;  // "NTFS", "FAT32", ...
  uint32_t Flags = 0;       // FILE_FILE_COMPRESSION, FILE_SUPPORTS_HARD_LINKS, ...
};

// Queries the volume holding the folder path: the folder is opened as the walk opens it
// (a junction chosen is followed) and its handle asked (GetVolumeInformationByHandleW), so
// the volume judged is the one walked, however the path is spelt; Root is what
// GetVolumePathNameW names for it. Not Found when the folder cannot be opened. Changes
// nothing; any thread.
TWinVolume QueryWinVolume(const std::string& path);

// The decision VolumeSuitable takes over the query's answer: NTFS with per-file
// compression, exactly.
bool FileSystemSuitable(const std::wstring& fileSystem, uint32_t flags);

}  // namespace hv
