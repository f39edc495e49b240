// The Windows replacement. Windows has no exchange of two names, but it can hold a file
// open so that nobody else may write it: the copy is held so from its check to its
// replacement, and the first file's temporary name is renamed over it by handle with
// POSIX semantics (Windows 10 1709 and later, on NTFS), which replaces a name whose file
// is still open. Where the system does not take that rename, the copy is let go and the
// temporary name moved over it by MoveFileExW, right after the copy's stamp is checked
// once more: a write or a new file that comes in that short moment would be replaced.
#include "platform/fileio.h"

#include "platform/win32/windowsapi.h"

#include <cstring>
#include <memory>

#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "platform/win32/winfile.h"

namespace hv {

namespace {

// FileRenameInfoEx, which older headers leave out.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
// STATUS_NOT_IMPLEMENTED as SetFileInformationByHandle reports it.
constexpr DWORD kNotImplemented = ERROR_INVALID_FUNCTION;

bool StampOfOpen(TFile file, TFileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!InfoOf(file, info) || !IsRegular(info.dwFileAttributes)) return false;
  stamp = StampFrom(file, info);
  return true;
}

bool HasStamp(TFile file, const TFileStamp& expected) {
  TFileStamp now;
  return StampOfOpen(file, now) && now == expected;
}

bool IndexAt(TDir dir, const std::string& name, TFileIndex& index) {
  TFileHandle file = OpenEntry(dir, name, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || !InfoOf(file.Get(), info)) return false;
  index = IndexFrom(info);
  return true;
}

// Removes the temporary name only when what it holds is seen to be the first file, or
// the file the first file's name holds now; otherwise it stays, and is found again as a
// leftover. Checked and removed through one handle.
void RemoveIfSpare(TDir copyDir, const std::string& temporary, TDir firstDir, const std::string& firstName,
                   TFileIndex firstIno) {
  TFileIndex held, atFirst;
  if (!IndexAt(copyDir, temporary, held)) return;
  if (held == firstIno || (IndexAt(firstDir, firstName, atFirst) && atFirst == held)) RemoveFileAt(copyDir, temporary, held);
}

// The POSIX-semantics rename of the open temporary name over copyDir/copyName. False with
// the system's error otherwise.
bool RenameOverByHandle(TFile temporary, TDir copyDir, const std::string& copyName, DWORD& error) {
  const std::wstring name = EntryPath(copyDir, copyName);
  // FILE_RENAME_INFO: Flags (a union with ReplaceIfExists), RootDirectory, FileNameLength,
  // FileName; the name is not terminated.
  const size_t size = offsetof(FILE_RENAME_INFO, FileName) + name.size() * sizeof(wchar_t) + sizeof(wchar_t);
  auto storage = std::make_unique<uint64_t[]>(size / sizeof(uint64_t) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.get());
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(info, &flags, sizeof flags);
  info->RootDirectory = nullptr;  // FileName is a full path
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  if (SysCalls().SetFileInfo(temporary, kFileRenameInfoEx, info, static_cast<DWORD>(size))) return true;
  error = ::GetLastError();
  return false;
}

bool RenameUnavailable(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_CALL_NOT_IMPLEMENTED || error == kNotImplemented ||
         error == ERROR_NOT_SUPPORTED;
}

}  // namespace

TReplaceResult ReplaceNameByLink(TDir firstDir, const std::string& firstName, TFileStamp& first, TDir copyDir,
                                 const std::string& copyName, const TFileStamp& copy, TTemporaryNamer namer,
                                 const TSecuritySeen&) {
  if (copy.Ino == first.Ino) return TReplaceResult::Failed;  // never renamed over a name of the same file
  // Some systems link across the volumes of one file system: the volumes are compared here.
  TFileId firstFolder, copyFolder;
  if (!FolderIdOf(firstDir, firstFolder) || !FolderIdOf(copyDir, copyFolder)) return TReplaceResult::Failed;
  if (firstFolder.Volume != copyFolder.Volume) return TReplaceResult::CrossDevice;

  // The copy, held so that nobody may write it from here on; a writer that has it open
  // already makes this open fail.
  TFileHandle held = OpenEntry(copyDir, copyName, GENERIC_READ | FILE_READ_ATTRIBUTES, FILE_SHARE_WRITE);
  if (!held.Valid()) return ResultOfError(::GetLastError());
  // Both as they were compared, their change times included: a new owner, access list
  // or attribute shows there. From the link on, the change times are the run's own.
  BY_HANDLE_FILE_INFORMATION heldInfo;
  if (!InfoOf(held.Get(), heldInfo) || !IsRegular(heldInfo.dwFileAttributes) ||
      StampFrom(held.Get(), heldInfo) != copy)
    return TReplaceResult::Changed;
  if (heldInfo.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return TReplaceResult::ReadOnly;
  TFileStamp firstNow;
  if (!StampOf(firstDir, firstName, firstNow) || firstNow != first) return TReplaceResult::Changed;

  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = namer(copyName);
    if (SysCalls().HardLink(EntryPath(copyDir, temporary).c_str(), EntryPath(firstDir, firstName).c_str())) break;
    const DWORD error = ::GetLastError();
    if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) && attempt < 16) continue;
    return ResultOfError(error);
  }
  // The new name must be the first file as it was compared, not one written or renamed
  // over it since.
  // Held against writers, the copy may still be given another owner or attribute: it is
  // checked once more, change time included, right before the rename.
  TFileHandle link = OpenEntry(copyDir, temporary, DELETE | FILE_READ_ATTRIBUTES);
  TFileStamp linked;
  if (!link.Valid() || !StampOfOpen(link.Get(), linked) || !SameButChangeTime(linked, first) ||
      !HasStamp(held.Get(), copy)) {
    link.Reset();
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
    return TReplaceResult::Changed;
  }
  DWORD error = ERROR_SUCCESS;
  if (RenameOverByHandle(link.Get(), copyDir, copyName, error)) {
    // The first file's stamp for the next copy: the link and the rename moved its change
    // time.
    TFileStamp now;
    if (StampOfOpen(link.Get(), now) && SameButChangeTime(now, first)) first = now;
    return TReplaceResult::Replaced;
  }
  link.Reset();
  if (!RenameUnavailable(error)) {
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
    return ResultOfError(error);
  }
  // The fallback: the copy is let go, its stamp checked once more by name, and the
  // temporary name moved over it.
  held.Reset();
  TFileStamp now;
  if (!StampOf(copyDir, copyName, now) || now != copy) {
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
    return TReplaceResult::Changed;
  }
  if (!SysCalls().Move(EntryPath(copyDir, temporary).c_str(), EntryPath(copyDir, copyName).c_str(),
                       MOVEFILE_REPLACE_EXISTING)) {
    const DWORD moveError = ::GetLastError();
    RemoveIfSpare(copyDir, temporary, firstDir, firstName, first.Ino);
    return ResultOfError(moveError);
  }
  if (StampOf(copyDir, copyName, now) && SameButChangeTime(now, first)) first = now;
  return TReplaceResult::Replaced;
}

}  // namespace hv
