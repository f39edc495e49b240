#include "platform/fileio.h"

#include "platform/win32/windowsapi.h"
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "platform/win32/winfile.h"

namespace hv {

namespace {

// What the last failing open or read said of its file.
thread_local TReplaceResult tFailure = TReplaceResult::Failed;

// FileDispositionInfoEx and its flags (Windows 10 1607), which headers for older targets
// leave out; its buffer is the one DWORD of flags.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

// The owners met so far, each SID numbered once for the process, so that an owner
// compares as one number.
uint32_t OwnerNumber(PSID sid) {
  static std::mutex lock;
  static std::vector<std::vector<unsigned char>> known;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  std::vector<unsigned char> key(bytes, bytes + ::GetLengthSid(sid));
  const std::lock_guard<std::mutex> guard(lock);
  const auto found = std::find(known.begin(), known.end(), key);
  if (found != known.end()) return static_cast<uint32_t>(found - known.begin()) + 1;
  known.push_back(std::move(key));
  return static_cast<uint32_t>(known.size());
}

int64_t CompressedSize(const std::wstring& path) {
  DWORD high = 0;
  ::SetLastError(ERROR_SUCCESS);
  const DWORD low = SysCalls().CompressedSize(path.c_str(), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// The answers of a system or file system without the disposition with POSIX semantics
// (Windows before 10 1607, FAT and exFAT, some network file systems): the classic one is
// asked instead.
bool DispositionExUnavailable(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

bool StampOf(TDir dir, const std::string& name, TFileStamp& stamp) {
  TFileHandle file = OpenEntry(dir, name, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || !InfoOf(file.Get(), info) || !IsRegular(info.dwFileAttributes)) return false;
  stamp = StampFrom(file.Get(), info);
  return true;
}

TFileHandle OpenFileForRead(TDir dir, const std::string& name, TFileIndex ino, TFileStamp* stamp) {
  TFileHandle file(SysCalls().Create(EntryPath(dir, name).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || !InfoOf(file.Get(), info)) {
    tFailure = ResultOfError(::GetLastError());
    return TFileHandle();
  }
  if (!IsRegular(info.dwFileAttributes) || IndexFrom(info) != ino) {
    NoteChange();  // another file stands at the name now
    return TFileHandle();
  }
  // Kept only online since it was listed: a read would fetch its bytes.
  if (IsOnlineOnly(info.dwFileAttributes)) {
    tFailure = TReplaceResult::OnlineOnly;
    return TFileHandle();
  }
  if (stamp) *stamp = StampFrom(file.Get(), info);
  return file;
}

int64_t ReadFile(TFile file, void* buffer, size_t count) {
  DWORD read = 0;
  const DWORD asked = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
  if (!SysCalls().Read(file, buffer, asked, &read)) {
    tFailure = ResultOfError(::GetLastError());
    return -1;
  }
  return read;
}

bool SeekToStart(TFile file) {
  LARGE_INTEGER zero{};
  return ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) != 0;
}

void NoteChange() { tFailure = TReplaceResult::Changed; }

void NoteFailure(DWORD error) { tFailure = ResultOfError(error); }

bool LastFailureWasChange() { return tFailure == TReplaceResult::Changed; }

TFailureKind LastFailureKind() {
  switch (tFailure) {
    case TReplaceResult::Changed: return TFailureKind::Changed;
    case TReplaceResult::NoSpace: return TFailureKind::NoSpace;
    case TReplaceResult::IoError: return TFailureKind::IoError;
    case TReplaceResult::ReadOnly: return TFailureKind::ReadOnlyDrive;
    case TReplaceResult::InUse: return TFailureKind::InUse;
    case TReplaceResult::AccessDenied: return TFailureKind::AccessDenied;
    case TReplaceResult::OnlineOnly: return TFailureKind::OnlineOnly;
    default: return TFailureKind::Other;
  }
}

bool RemoveFileAt(TDir dir, const std::string& name, TFileIndex ino) {
  // Checked and removed through one handle: the name removed is the file checked.
  TFileHandle file = OpenEntry(dir, name, DELETE | FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || !InfoOf(file.Get(), info) || !IsRegular(info.dwFileAttributes) || IndexFrom(info) != ino)
    return false;
  // POSIX semantics take the name away at once, while other handles to the file stay open
  // (its other names are the first file's: a game, the indexer or an antivirus scan may
  // hold it); the classic disposition would leave the name pending until the last closes.
  DWORD posix = kDispositionDelete | kDispositionPosixSemantics;
  if (SysCalls().SetFileInfo(file.Get(), kFileDispositionInfoEx, &posix, sizeof posix)) return true;
  if (!DispositionExUnavailable(::GetLastError())) return false;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SysCalls().SetFileInfo(file.Get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool OwnerOf(TDir dir, const TSearchRec& file, TOwner& owner) {
  TFileHandle handle = OpenEntry(dir, file.Name, READ_CONTROL | FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.Valid() || !InfoOf(handle.Get(), info) || IndexFrom(info) != file.Ino) return false;
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (SysCalls().Owner(handle.Get(), &sid, &descriptor) != ERROR_SUCCESS) return false;
  const bool valid = sid && ::IsValidSid(sid);
  owner = TOwner{valid ? OwnerNumber(sid) : 0, 0, (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 1u : 0u};
  ::LocalFree(descriptor);
  return valid;
}

namespace {

// The owner and access list of dir/name, when it is still the file ino.
struct TSecurity {
  PSECURITY_DESCRIPTOR Descriptor = nullptr;
  PSID Owner = nullptr;
  PACL Dacl = nullptr;
  bool DaclPresent = false;
  ~TSecurity() {
    if (Descriptor) ::LocalFree(Descriptor);
  }
};

// False when it cannot be read; changed is set when the name no longer holds the file as
// stamped.
bool SecurityOf(TDir dir, const std::string& name, const TFileStamp& stamp, TSecurity& security, bool& changed) {
  TFileHandle handle = OpenEntry(dir, name, READ_CONTROL | FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.Valid() || !InfoOf(handle.Get(), info)) return false;
  if (!IsRegular(info.dwFileAttributes) || StampFrom(handle.Get(), info) != stamp) {
    changed = true;
    return true;
  }
  if (SysCalls().Owner(handle.Get(), &security.Owner, &security.Descriptor) != ERROR_SUCCESS) return false;
  BOOL present = FALSE, defaulted = FALSE;
  if (!::GetSecurityDescriptorDacl(security.Descriptor, &present, &security.Dacl, &defaulted)) return false;
  security.DaclPresent = present != FALSE;
  return security.Owner && ::IsValidSid(security.Owner);
}

// Two access lists with the same entries in the same order.
bool SameDacl(const TSecurity& a, const TSecurity& b) {
  const bool aAll = !a.DaclPresent || !a.Dacl, bAll = !b.DaclPresent || !b.Dacl;  // no list: everyone may
  if (aAll || bAll) return aAll == bAll;
  ACL_SIZE_INFORMATION x{}, y{};
  if (!::GetAclInformation(a.Dacl, &x, sizeof x, AclSizeInformation) ||
      !::GetAclInformation(b.Dacl, &y, sizeof y, AclSizeInformation))
    return false;
  return x.AclBytesInUse == y.AclBytesInUse && std::memcmp(a.Dacl, b.Dacl, x.AclBytesInUse) == 0;
}

}  // namespace

TSecurityMatch SameSecurity(TDir firstDir, const std::string& firstName, const TFileStamp& first, TDir copyDir,
                            const std::string& copyName, const TFileStamp& copy, TSecuritySeen*) {
  TSecurity a, b;
  bool changed = false;
  if (!SecurityOf(firstDir, firstName, first, a, changed) || !SecurityOf(copyDir, copyName, copy, b, changed))
    return changed ? TSecurityMatch::Same : TSecurityMatch::Differs;
  // Either changed since its stamp: the replacement says so, as it checks both stamps.
  if (changed) return TSecurityMatch::Same;
  return ::EqualSid(a.Owner, b.Owner) && SameDacl(a, b) ? TSecurityMatch::Same : TSecurityMatch::Differs;
}

int64_t SizeOnDiskOf(TDir dir, const TSearchRec& file) {
  if (file.Attr & faOnlineOnly) return file.Blocks * 512;  // never opened
  return CompressedSize(EntryPath(dir, file.Name));
}

void SizesOnDiskOf(TDir dir, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes) {
  // The system tells one file's compressed size at a time.
  sizes.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) sizes[i] = SizeOnDiskOf(dir, *files[i]);
}

void SizesOnDiskOf(TDir dir, const std::vector<const TSearchRec*>& files, std::vector<int64_t>& sizes,
                   TDataPlaces& places) {
  // Block cloning is not told apart here: no place is shared.
  SizesOnDiskOf(dir, files, sizes);
  places.Places.clear();
  places.Ends.assign(files.size(), 0);
}

int64_t SizeOnDiskAt(TDir dir, const std::string& name) { return CompressedSize(EntryPath(dir, name)); }

int64_t SizeOnDiskOfPath(const std::string& path) { return CompressedSize(SystemPath(path)); }

bool FreeSpaceOf(TDir, int64_t&) {
  // NTFS shares no data between files that a link would not free: the sizes say it all.
  return false;
}

bool CompressFileAt(TDir dir, const std::string& name, bool compress) {
  // Exactly what the control code asks for (its required access is FILE_READ_DATA |
  // FILE_WRITE_DATA), and the attributes; reading, writing and deleting stay shared, so
  // that a game may still open the file to save while it is compressed, which takes as
  // long as rewriting it.
  TFileHandle file = OpenEntry(dir, name, FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || !InfoOf(file.Get(), info) || !IsRegular(info.dwFileAttributes)) return false;
  const bool compressed = (info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
  if (compressed == compress) return true;
  USHORT format = compress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
  DWORD returned = 0;
  // ERROR_NOT_SUPPORTED where the volume has no per-file compression: a false result.
  return SysCalls().IoControl(file.Get(), FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned) != 0;
}

bool MakeLink(const std::string& newPath, const std::string& existingPath) {
  // A link across volumes is refused here: not every system refuses it itself.
  TFileHandle existing = OpenEntry(kNoDir, existingPath, FILE_READ_ATTRIBUTES);
  const size_t slash = newPath.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "." : newPath.substr(0, slash + 1);
  TFileHandle target = OpenEntry(kNoDir, folder, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!existing.Valid() || !target.Valid() || !InfoOf(existing.Get(), a) || !InfoOf(target.Get(), b) ||
      !IsRegular(a.dwFileAttributes) || a.dwVolumeSerialNumber != b.dwVolumeSerialNumber)
    return false;
  return SysCalls().HardLink(SystemPath(newPath).c_str(), SystemPath(existingPath).c_str()) != 0;
}

}  // namespace hv
