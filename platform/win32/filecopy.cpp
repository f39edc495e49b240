#include "platform/filecopy.h"

#include <windows.h>
#include <winioctl.h>

#include <memory>

#include "platform/fileio.h"
#include "platform/syscalls.h"
#include "platform/win32/winfile.h"

namespace hv {

namespace {

constexpr DWORD kCopyBlock = 1 << 20;
// The attributes a new file takes from the one it is split from: those a person or a
// program sets; compression is PrepareNewFile's, the rest the system's own.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool BasicInfoOf(TFile file, FILE_BASIC_INFO& basic) {
  return SysCalls().FileInfoEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

TNewFileHandle CreateNewFileIn(TDir dir, const std::string& name) {
  // Shared for reading alone: the new file is read back for its check through another
  // handle, and nobody writes it meanwhile.
  TFileHandle file(SysCalls().Create(EntryPath(dir, name).c_str(),
                                     GENERIC_READ | GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
  if (!file.Valid()) NoteFailure(::GetLastError());
  const bool valid = file.Valid();
  return TNewFileHandle{std::move(file), valid};
}

// Every new file has its name from the start.
bool NameNewFile(TDir, TFile, const std::string&) { return true; }

bool PrepareNewFile(TFile from, TFile to, bool keepCompression) {
  BY_HANDLE_FILE_INFORMATION source, target;
  if (!InfoOf(from, source) || !InfoOf(to, target)) return false;
  const bool compress = keepCompression && (source.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
  // A new file takes its folder's compression.
  if (compress == ((target.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0)) return true;
  USHORT format = compress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
  DWORD returned = 0;
  if (SysCalls().IoControl(to, FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned)) return true;
  NoteFailure(::GetLastError());
  return false;
}

bool CloneFileData(TFile, TFile) { return false; }

bool CopyFileData(TFile from, TFile to) {
  if (!SeekToStart(from)) return false;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBlock);
  for (;;) {
    const int64_t got = ReadFile(from, buffer.get(), kCopyBlock);
    if (got < 0) return false;
    if (got == 0) return true;
    for (DWORD done = 0; done < static_cast<DWORD>(got);) {
      DWORD put = 0;
      if (!SysCalls().Write(to, buffer.get() + done, static_cast<DWORD>(got) - done, &put)) {
        NoteFailure(::GetLastError());
        return false;
      }
      if (put == 0) {
        NoteFailure(ERROR_DISK_FULL);
        return false;
      }
      done += put;
    }
  }
}

bool CopyFileLooks(TFile from, TFile to) {
  FILE_BASIC_INFO source, target;
  if (!BasicInfoOf(from, source) || !BasicInfoOf(to, target)) return false;
  // The times as the file had them; the change time is the system's. 0 leaves a field
  // as it is.
  FILE_BASIC_INFO basic{};
  basic.CreationTime = source.CreationTime;
  basic.LastAccessTime = source.LastAccessTime;
  basic.LastWriteTime = source.LastWriteTime;
  basic.FileAttributes = (target.FileAttributes & ~kCopiedAttributes) | (source.FileAttributes & kCopiedAttributes);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (SysCalls().SetFileInfo(to, FileBasicInfo, &basic, sizeof basic)) return true;
  NoteFailure(::GetLastError());
  return false;
}

bool IsStoredCompressed(TDir, const TSearchRec& file) { return (file.Attr & faCompressed) != 0; }

bool IsOpenFileStoredCompressed(TFile, const TSearchRec& file) { return (file.Attr & faCompressed) != 0; }

bool FlushFileData(TFile file) {
  if (::FlushFileBuffers(file)) return true;
  NoteFailure(::GetLastError());
  return false;
}

bool UncompressFileAt(TDir dir, const std::string& name) { return CompressFileAt(dir, name, false); }

// NTFS compression is switched off by a call that returns once the data is rewritten,
// and each new file is flushed by FlushFileData.
bool WriteOutVolume(TDir) { return true; }

// The rename by handle over the name is a run's, with its checks.
TReplaceResult GiveNewFileTheName(TDir dir, const std::string& temporary, TFileStamp& made, const std::string& name,
                                  const TFileStamp& shared, TTemporaryNamer namer) {
  return ReplaceNameByLink(dir, temporary, made, dir, name, shared, namer);
}

bool VolumeMakesClones(TDir) { return false; }

// The replacement leaves a read-only name alone (replacebylink.cpp), and the new file,
// read-only too, could not be removed again.
bool ReadOnlyNamesCanBeSplit() { return false; }

bool DriveFreeSpace(TDir dir, int64_t& bytes) {
  if (!dir) return false;
  ULARGE_INTEGER free{};
  if (!SysCalls().DiskFreeSpace(EntryPath(dir, "").c_str(), &free)) return false;
  bytes = static_cast<int64_t>(free.QuadPart);
  return true;
}

}  // namespace hv
