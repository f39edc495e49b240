#include "platform/findfile.h"

#include "platform/win32/windowsapi.h"

#include <memory>

#include "platform/folderlisting.h"
#include "platform/pathrules.h"
#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "platform/win32/winfile.h"

namespace hv {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The listing buffer: many entries per call, and room for one of the longest name.
constexpr DWORD kListBuffer = 64 * 1024;

thread_local DWORD tLastOpenError = 0;

// A folder opened by its system path, refused when it is no folder or, unless
// followFinal, when the name is a reparse point (a junction, a symbolic link, a mount
// point).
TDirHandle OpenFolderByPath(const std::string& path, bool followFinal) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followFinal ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = SysCalls().Create(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    kShareAll, OPEN_EXISTING, flags);
  if (handle == INVALID_HANDLE_VALUE) {
    tLastOpenError = ::GetLastError();
    return TDirHandle();
  }
  auto folder = std::make_unique<TWinFolder>(TWinFolder{handle, path});
  if (folder->Path.empty() || !IsPathSeparator(folder->Path.back())) folder->Path += kPathSeparator;
  TDirHandle result(std::move(folder));
  BY_HANDLE_FILE_INFORMATION info;
  if (!InfoOf(handle, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    tLastOpenError = ERROR_DIRECTORY;
    return TDirHandle();
  }
  return result;
}

bool VolumeOf(TDir dir, TVolumeId& volume) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!InfoOf(dir->Handle, info)) return false;
  volume = info.dwVolumeSerialNumber;
  return true;
}

uint32_t AttrFrom(DWORD attributes, const std::string& name) {
  uint32_t attr = 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) attr |= faSymLink;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY) attr |= faDirectory;
  else if (attributes & FILE_ATTRIBUTE_DEVICE) attr |= faSpecial;
  if (attributes & FILE_ATTRIBUTE_READONLY) attr |= faReadOnly;
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) || (!name.empty() && name[0] == '.')) attr |= faHidden;
  if (attributes & FILE_ATTRIBUTE_COMPRESSED) attr |= faCompressed;
  if (IsOnlineOnly(attributes)) attr |= faOnlineOnly;
  return attr;
}

}  // namespace

// The chosen folder itself may be a junction (a save folder moved to another drive), as a
// path typed with its final separator follows a symbolic link on Linux.
TDirHandle OpenFolder(const std::string& path) { return OpenFolderByPath(path, true); }

TDirHandle OpenFolderAt(TDir dir, const std::string& name) { return OpenFolderByPath(dir->Path + name, false); }

bool LastFailureWasGone() {
  return tLastOpenError == ERROR_FILE_NOT_FOUND || tLastOpenError == ERROR_PATH_NOT_FOUND;
}

bool FolderTakesNoRemovals(TDir) { return false; }

bool FolderIdOf(TDir dir, TFileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!InfoOf(dir->Handle, info)) return false;
  id = TFileId{info.dwVolumeSerialNumber, IndexFrom(info)};
  return true;
}

uint64_t MountOf(TDir) { return 0; }

bool FolderStampOf(TDir dir, TFolderStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!InfoOf(dir->Handle, info)) return false;
  const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100 ns units.
  stamp = TFolderStamp{TFileId{info.dwVolumeSerialNumber, IndexFrom(info)}, static_cast<int64_t>(written) * 100};
  return true;
}

bool ListFolder(TDir dir, TFolderListing& listing) {
  listing = TFolderListing();
  TVolumeId volume = 0;
  if (!VolumeOf(dir, volume)) return false;
  // FILE_ID_BOTH_DIR_INFO entries are 8-byte aligned within the buffer.
  auto buffer = std::make_unique<uint64_t[]>(kListBuffer / sizeof(uint64_t));
  FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!SysCalls().FileInfoEx(dir->Handle, infoClass, buffer.get(), kListBuffer)) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return true;
      listing = TFolderListing();
      return false;
    }
    infoClass = FileIdBothDirectoryInfo;
    const char* at = reinterpret_cast<const char*>(buffer.get());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      TSearchRec rec;
      rec.Name = Narrow(std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
      rec.Attr = AttrFrom(info->FileAttributes, rec.Name);
      rec.Size = info->EndOfFile.QuadPart;
      // What a file kept only online occupies on the device, as the listing tells it:
      // opening it to ask would fetch it.
      if (rec.Attr & faOnlineOnly) rec.Blocks = (info->AllocationSize.QuadPart + 511) / 512;
      rec.Dev = volume;
      rec.Ino = static_cast<TFileIndex>(info->FileId.QuadPart);
      rec.Stated = true;
      listing.Add(rec);
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

bool FolderStillAt(TDir root, const std::string& relPath, const TFileId& id) {
  // One component at a time, none of them a reparse point.
  TDirHandle at;
  TDir from = root;
  for (size_t start = 0; start < relPath.size();) {
    size_t end = start;
    while (end < relPath.size() && !IsPathSeparator(relPath[end])) ++end;
    if (end > start) {
      at = OpenFolderAt(from, relPath.substr(start, end - start));
      if (!at.Valid()) return false;
      from = at.Get();
    }
    start = end + 1;
  }
  TFileId now;
  return FolderIdOf(from, now) && now == id;
}

bool StatEntry(TDir dir, const std::string& name, TSearchRec& rec) {
  TFileHandle file = OpenEntry(dir, name, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || !InfoOf(file.Get(), info)) {
    rec.Stated = false;
    rec.Error = static_cast<int>(::GetLastError());
    rec.Gone = rec.Error == ERROR_FILE_NOT_FOUND || rec.Error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  rec.Name = name;
  rec.Stated = true;
  rec.Attr = AttrFrom(info.dwFileAttributes, name);
  rec.Size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  rec.Dev = info.dwVolumeSerialNumber;
  rec.Ino = IndexFrom(info);
  rec.Links = info.nNumberOfLinks;
  return true;
}

}  // namespace hv
