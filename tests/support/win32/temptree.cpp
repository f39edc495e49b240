// The temporary tree on Windows: every call is a wide one, on the path as the platform
// layer hands it to the system (backslashes, and the long-path prefix where needed), so
// names outside any code page and deep trees work as they do for the program.
#include "tests/support/temptree.h"

#include "platform/win32/windowsapi.h"
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/win32/widepath.h"

namespace hvtest {

namespace {

// Throws, so a test stops at the first step of the tree that fails. The error number is the last
// one set on this thread when the message is built.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("test tree: " + what + " (error " + std::to_string(::GetLastError()) + ")");
}

std::wstring W(const std::string& path) { return hv::SystemPath(path); }

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Makes every missing folder above path (a full path with backslashes). The components
// that exist already, the volume's root among them, answer with an error: only the last
// one counts.
bool IsFolderPath(const std::string& path) {
  // A link to a folder carries the directory attribute too and passes here as a parent; IsFolder
  // below turns it away.
  const DWORD attributes = ::GetFileAttributesW(W(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whatever follows the last backslash is not made: for C:\t\x\f the folders are C:\t and C:\t\x.
// MakeFolder relies on this and adds a backslash to have the whole path made.
void MakeParents(const std::string& path) {
  const size_t last = path.rfind('\\');
  if (last == std::string::npos || IsFolderPath(path.substr(0, last))) return;
  // Goes from the top down, since a folder can be made only in one that exists. A backslash right
  // after another ends no component, as at the start of \\server\share, and is passed over.
  for (size_t slash = path.find('\\'); slash != std::string::npos && slash <= last; slash = path.find('\\', slash + 1))
    if (slash > 0 && path[slash - 1] != '\\') ::CreateDirectoryW(W(path.substr(0, slash)).c_str(), nullptr);
  Check(IsFolderPath(path.substr(0, last)), "make the folders of " + path);
}

// An open handle of the name itself (never what a link of it points to).
class TNameHandle {
public:
  // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, and FILE_FLAG_OPEN_REPARSE_POINT stops the
  // open at the link itself. Full sharing lets the handle stand beside others on the same file.
  explicit TNameHandle(const std::string& path, DWORD access = FILE_READ_ATTRIBUTES)
      : FHandle(::CreateFileW(W(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)) {}
  ~TNameHandle() {
    if (Valid()) ::CloseHandle(FHandle);
  }
  TNameHandle(const TNameHandle&) = delete;
  TNameHandle& operator=(const TNameHandle&) = delete;
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }
  // False for a name that could not be opened as well, so callers need a single test and choose
  // their own answer for a missing file.
  bool Info(BY_HANDLE_FILE_INFORMATION& info) const { return Valid() && ::GetFileInformationByHandle(FHandle, &info); }

private:
  HANDLE FHandle;
};

// The reparse data of a symbolic link or junction, as the system keeps it.
struct TLinkReparseData {
  // The fields must keep this order and these sizes (4 + 6 * 2 = 16 bytes, no padding), because
  // the head is copied straight from the system's buffer. Offsets and lengths count bytes, not
  // characters.
  DWORD Tag;
  WORD DataLength;
  WORD Reserved;
  WORD SubstituteOffset, SubstituteLength, PrintOffset, PrintLength;
};

// The target a symbolic link or junction shows, or "" for another kind of reparse point.
std::string LinkTarget(const std::string& path) {
  TNameHandle name(path);
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!name.Valid() ||
      !::DeviceIoControl(name.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                         &got, nullptr) ||
      got < sizeof(TLinkReparseData))
    return "";
  // Copied out because a buffer of char promises no alignment for the struct.
  TLinkReparseData head;
  std::memcpy(&head, buffer.data(), sizeof head);
  // The offsets count from where the names begin: byte 16 for a junction, byte 16 + 4 = 20 for a
  // symbolic link.
  size_t names = sizeof head;
  if (head.Tag == IO_REPARSE_TAG_SYMLINK)
    names += sizeof(ULONG);  // the symbolic link's flags come first
  else if (head.Tag != IO_REPARSE_TAG_MOUNT_POINT)
    return "";
  // The name must lie within the bytes received, or the copy below would read past them.
  if (names + head.PrintOffset + head.PrintLength > got) return "";
  // The name is stored by length: 8 bytes give 4 wide characters.
  std::wstring print(head.PrintLength / sizeof(wchar_t), L'\0');
  std::memcpy(print.data(), buffer.data() + names + head.PrintOffset, head.PrintLength);
  return Slashed(hv::Narrow(print));
}

// Rel is relative to the tree and uses "/". The attributes come from the directory search itself,
// so telling folders and links apart needs no further query.
struct TEntry {
  std::string Rel;
  DWORD Attributes;
};

// Every entry below the folder rel of the tree, reparse points not entered.
void Collect(const TTempTree& tree, const std::string& rel, std::vector<TEntry>& entries) {
  // Path("") would end in a backslash, and the search pattern adds its own.
  const std::string folder = rel.empty() ? tree.Root() : tree.Path(rel);
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileExW((W(folder) + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // A folder that cannot be searched adds no entries and raises no error.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = hv::Narrow(data.cFileName);
    if (name == "." || name == "..") continue;
    const std::string child = rel.empty() ? name : rel + "/" + name;
    // A folder goes in before what it holds; otherwise the order is the system's, so callers that
    // need a fixed one must sort.
    entries.push_back({child, data.dwFileAttributes});
    // Entering a link could lead out of the tree, or round in a circle without end.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      Collect(tree, child, entries);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

// A folder in its own right: a link or junction to one is turned away, so callers may descend into
// it and stay within the tree.
bool IsFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

void RemoveName(const std::wstring& path, DWORD attributes) {
  // Windows refuses to delete a read-only file, so the attribute goes first.
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    ::RemoveDirectoryW(path.c_str());  // a link to a folder goes without what it points to
  else
    ::DeleteFileW(path.c_str());
}

}  // namespace

// Makes a new folder below base, or below the system's temporary folder when base is empty, and
// throws if it cannot.
TTempTree::TTempTree(const std::string& base) {
  std::string dir = base;
  if (dir.empty()) {
    wchar_t temp[MAX_PATH + 1];
    Check(::GetTempPathW(MAX_PATH + 1, temp) > 0, "find the temporary folder");
    dir = hv::Narrow(temp);
  }
  // Trailing backslashes go, because the root's name adds its own; the limit of 3 characters keeps
  // "C:\" whole.
  dir = Native(dir);
  while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  // Process ids repeat across Wine sessions: the tick count and a counter make it unique.
  static std::atomic<unsigned> counter{0};
  // A name that is taken leads to another try with the next counter value. Any other error throws
  // at once, and so does the 101st taken name.
  for (int attempt = 0;; ++attempt) {
    const std::string root = dir + "\\hvtree-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount64()) + "-" + std::to_string(++counter);
    if (::CreateDirectoryW(W(root).c_str(), nullptr)) {
      // Set only once the folder exists. If the constructor throws, no destructor runs, so
      // RemoveTree is not called with an empty root.
      FRoot = root;
      return;
    }
    Check(::GetLastError() == ERROR_ALREADY_EXISTS && attempt < 100, "make a folder in " + dir);
  }
}

TTempTree::~TTempTree() { RemoveTree(FRoot); }

std::string TTempTree::RunPath() const { return FRoot + "\\"; }

std::string TTempTree::Path(const std::string& rel) const { return FRoot + "\\" + Native(rel); }

std::string TTempTree::Relative(const std::string& path) const {
  // The rfind with position 0 asks whether the path starts with the root. A path outside the tree
  // comes back whole, with its backslashes turned.
  return Slashed(path.rfind(RunPath(), 0) == 0 ? path.substr(RunPath().size()) : path);
}

void TTempTree::Write(const std::string& rel, const std::string& bytes, unsigned mode) {
  const std::string path = Path(rel);
  MakeParents(path);
  const std::wstring name = W(path);
  // An existing name is deleted, not overwritten: other hard links of the old file keep its bytes,
  // and the new file gets an identity of its own. Clearing the attributes first lets a read-only
  // file be replaced.
  if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    Check(::DeleteFileW(name.c_str()), "delete " + rel);
  }
  // CREATE_NEW fails if the name still exists, so the bytes cannot land in an old file.
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "create " + rel);
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count; pieces of at most 1 MiB fit it whatever the size of the
    // string.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    // A success that wrote nothing counts as a failure, or the loop would not end.
    ok = ::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  ::CloseHandle(file);
  Check(ok, "write " + rel);
  // Of the mode only the write bits matter here: 0444 & 0222 is 0 and makes the file read-only,
  // 0644 & 0222 is 0200 and leaves it writable.
  if ((mode & 0222) == 0) Check(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY), "make read-only " + rel);
}

// With the added backslash rel itself counts as a parent: "empty/inner" makes both folders.
void TTempTree::MakeFolder(const std::string& rel) { MakeParents(Path(rel) + "\\"); }

void TTempTree::HardLink(const std::string& existingRel, const std::string& newRel) {
  MakeParents(Path(newRel));
  // The system takes the new name first and the existing one second, the reverse of this method's
  // order.
  Check(::CreateHardLinkW(W(Path(newRel)).c_str(), W(Path(existingRel)).c_str(), nullptr), "link " + newRel);
}

bool TTempTree::Symlink(const std::string& target, const std::string& rel) {
  const std::string path = Path(rel);
  MakeParents(path);
  // The link stores the target as given, so a relative one stays relative; only the slashes are
  // turned.
  std::wstring to = hv::Widen(target);
  std::replace(to.begin(), to.end(), L'/', L'\\');
  // A relative target counts from the link's own folder: "a" for the link s\l means s\a. The
  // resolved path serves only to find out what the target is.
  const std::string resolved =
      target.size() > 1 && target[1] == ':' ? target : path.substr(0, path.rfind('\\') + 1) + Native(target);
  const DWORD targetAttributes = ::GetFileAttributesW(W(resolved).c_str());
  // Windows has separate links for files and folders, so the kind must be known when the link is
  // made. A missing target gives a file link.
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY))
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  const std::wstring name = W(path);
  if (!::CreateSymbolicLinkW(name.c_str(), to.c_str(), flags)) return false;
  // Wine answers success and makes nothing.
  const DWORD made = ::GetFileAttributesW(name.c_str());
  return made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_REPARSE_POINT);
}

void TTempTree::Fifo(const std::string& rel) { throw std::runtime_error("test tree: no named pipes in folders here: " + rel); }

std::string TTempTree::Read(const std::string& rel) const {
  const HANDLE file = ::CreateFileW(W(Path(rel)).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened reads as "", the same as an empty one; Size tells the two apart.
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

void TTempTree::MoveOut(const std::string& rel, const std::string& newPath) {
  MakeParents(Native(newPath));
  // With flags of 0 the move neither replaces an existing name nor copies a file to another
  // volume; both throw.
  Check(::MoveFileExW(W(Path(rel)).c_str(), W(newPath).c_str(), 0), "move " + rel);
}

void TTempTree::Remove(const std::string& rel) {
  const std::wstring name = W(Path(rel));
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  // DeleteFileW takes no folders, so Remove is for files and links to files.
  Check(::DeleteFileW(name.c_str()), "delete " + rel);
}

// Taking another owner for a file needs the restore privilege, which tests do not hold.
bool TTempTree::GiveOtherOwner(const std::string&) { return false; }

TFileKey TTempTree::Identity(const std::string& rel) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!TNameHandle(Path(rel)).Info(info)) return {};
  // The volume's serial number and the file's index on it together name the file, so hard links
  // give equal keys. The high half is widened before the shift, since shifting 32 bits by 32 is
  // undefined.
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

uint32_t TTempTree::Links(const std::string& rel) const {
  BY_HANDLE_FILE_INFORMATION info;
  return TNameHandle(Path(rel)).Info(info) ? info.nNumberOfLinks : 0;
}

int64_t TTempTree::Size(const std::string& rel) const {
  BY_HANDLE_FILE_INFORMATION info;
  // An empty file has size 0, so a missing one needs -1.
  if (!TNameHandle(Path(rel)).Info(info)) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

std::vector<std::string> TTempTree::Listing() const {
  std::vector<TEntry> found;
  Collect(*this, "", found);
  std::vector<TListingEntry> entries;
  for (const TEntry& item : found) {
    TListingEntry entry;
    entry.Rel = item.Rel;
    // Tested before the folder case, because a link to a folder has both attributes.
    if (item.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      entry.Target = LinkTarget(Path(item.Rel));
      entry.Kind = entry.Target.empty() ? TListingEntry::TKind::Special : TListingEntry::TKind::Link;
    } else if (IsFolder(item.Attributes)) {
      entry.Kind = TListingEntry::TKind::Folder;
    } else {
      BY_HANDLE_FILE_INFORMATION info;
      // A file that cannot be queried throws here, so no row is built from unset information.
      Check(TNameHandle(Path(item.Rel)).Info(info), "file information of " + item.Rel);
      entry.Kind = TListingEntry::TKind::File;
      entry.Identity = {info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
      entry.Links = info.nNumberOfLinks;
      entry.Size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    entries.push_back(std::move(entry));
  }
  return ListingRows(std::move(entries));
}

std::vector<std::pair<std::string, std::string>> TTempTree::Contents() const {
  std::vector<TEntry> entries;
  Collect(*this, "", entries);
  std::vector<std::pair<std::string, std::string>> contents;
  for (const TEntry& entry : entries)
    if (!(entry.Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      contents.emplace_back(entry.Rel, Read(entry.Rel));
  std::sort(contents.begin(), contents.end());
  return contents;
}

// Makes an empty file for each name and returns the names in the order the system lists them. The
// search uses the same call and flags as Collect, and the result is deliberately left unsorted.
std::vector<std::string> WalkOrder(TTempTree& tree, const std::string& rel, std::vector<std::string> names) {
  const std::string folder = rel.empty() ? "" : rel + "/";
  for (const std::string& name : names) tree.Write(folder + name, "");
  std::vector<std::string> order;
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileExW((W(rel.empty() ? tree.Root() : tree.Path(rel)) + L"\\*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  Check(find != INVALID_HANDLE_VALUE, "list " + rel);
  do {
    const std::string name = hv::Narrow(data.cFileName);
    // Leaves out ".", ".." and whatever else was in the folder before.
    if (std::find(names.begin(), names.end(), name) != names.end()) order.push_back(name);
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return order;
}

// Empties the folder from the bottom up, because RemoveDirectoryW takes only empty ones. Failures
// are passed over in silence: the destructor calls this and must not throw.
void RemoveTree(const std::string& path) {
  const std::wstring dir = W(path);
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      // A link to a folder fails this test and goes to RemoveName, so nothing behind it is
      // touched.
      if (IsFolder(data.dwFileAttributes))
        RemoveTree(path + "\\" + hv::Narrow(name));
      else
        RemoveName(dir + L"\\" + name, data.dwFileAttributes);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace hvtest
