// hv_selftest: the self-test's probes and its result file, for a Windows machine that the
// team cannot run the tests on. selftest.cmd runs the test executables first, each with a
// GoogleTest XML report and its exit status in the work folder, then this program:
//
//   hv_selftest.exe [--all-drives] WORKDIR RESULTFILE [--onedrive-dry-run] TESTNAME...
//
// It counts the tests' results (each failure and each skip with its reason), runs each
// probe in WORKDIR (the only folder it changes, besides a dry run it is asked for) and
// writes RESULTFILE: UTF-8 text, one line per probe. The probes ask the system directly,
// not through the engine, so that each line says what Windows itself did. --all-drives runs
// the NTFS probes on any drive too (for the tests of the probes themselves).
#include "platform/win32/windowsapi.h"
#include <winioctl.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kNotNtfs = "skipped: this drive does not report NTFS compression";
// Classes and flags of SetFileInformationByHandle that headers for older targets leave out.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kRecallOnDataAccess = 0x400000;
constexpr DWORD kRecallOnOpen = 0x40000;

// Converts UTF-16 to UTF-8 in two calls: the first gives the byte count, the second fills a string
// of that size. The length is passed in, so no terminator is counted or written. Empty text
// returns early because WideCharToMultiByte treats a length of 0 as an error.
std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return "";
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

// "error N (the system's text)".
std::string ErrorText(DWORD error) {
  // FormatMessageW allocates the buffer itself and stores its address here, so the text must be
  // released with LocalFree. If the system has no text for the code, the pointer stays null and
  // the result is just "error N".
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"";
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break, which would split the result line. Error
  // 5 with "Access is denied.\r\n" becomes "error 5 (Access is denied)".
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L'.'))
    message.pop_back();
  return "error " + std::to_string(error) + (message.empty() ? "" : " (" + Narrow(message) + ")");
}

// Owns one handle and closes it at scope end. Copying is deleted because two owners would close
// the same handle twice.
class THandle {
public:
  explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : FHandle(handle) {}
  ~THandle() {
    if (Valid()) ::CloseHandle(FHandle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return FHandle; }
  // Both failure values count as invalid: CreateFileW returns INVALID_HANDLE_VALUE, while other
  // calls give null.
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }

private:
  HANDLE FHandle;
};

// Creates or empties the file and writes the bytes in one call; a short write counts as failure.
// Nothing is shared while it is open, but the handle is closed on return, so the callers can link,
// open or rename the file straight after. The size must fit a DWORD.
bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  THandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file.Valid() && ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Asks for attributes alone and shares everything, so it works on a file that other handles still
// hold open, as in RenameByHandle. On false, info must not be used.
bool InfoAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  THandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
  return file.Valid() && ::GetFileInformationByHandle(file.Get(), &info);
}

// Joins the two halves: high 1 and low 2 give 0x100000002. An index identifies a file within one
// volume, so two results may be compared just for files of the same drive; the probes compare
// names within one folder.
uint64_t IndexOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means that the path was cut off, so the buffer is doubled
    // and the call repeated. A smaller result is the full length without the terminator.
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.rfind(L'\\'));
}

// Runs a command line in folder (empty: this one), output and errors captured together;
// the exit status, or -1 when it could not start. The output goes to a temporary file read
// once the program has ended: a pipe would end only when every process holding its
// writing end has, and a console host the system starts beside a console program may
// hold it on. The program gets no console at all (DETACHED_PROCESS): the console host
// started for a new console takes the program's folder as its own current folder and may
// outlive the program, so the folder could not be removed right after.
int Run(std::wstring commandLine, const std::wstring& folder, std::string& output) {
  // Cleared before anything can fail, so a caller that reuses one string for two runs, as
  // ModifyRight does, never sees the earlier program's text.
  output.clear();
  // TRUE makes the handles opened with these attributes inheritable. Without it the child could
  // not use them as its standard handles.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  wchar_t temporaryFolder[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!::GetTempPathW(MAX_PATH + 1, temporaryFolder) || !::GetTempFileNameW(temporaryFolder, L"hvp", 0, name)) return -1;
  // GetTempFileNameW has already created the file, so it is opened again here with CREATE_ALWAYS.
  // Delete-on-close removes it once the last handle to it is gone, on the early returns below too.
  THandle captured(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  THandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr));
  if (!captured.Valid() || !input.Valid()) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  // Output and errors go through the same handle and so share one file position: they follow each
  // other in the order written instead of overwriting each other.
  startup.hStdOutput = captured.Get();
  startup.hStdError = captured.Get();
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the by-value parameter and data(). With
  // no application name given, the program is taken from the first token, which must be quoted
  // when its path has spaces. Handle inheritance must be on for the standard handles to reach the
  // child.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    return -1;
  THandle thread(process.hThread), child(process.hProcess);
  DWORD status = 0;
  if (::WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(child.Get(), &status))
    return -1;
  ::SetFilePointer(captured.Get(), 0, nullptr, FILE_BEGIN);
  // The child wrote through its inherited handle, which shares its file position with this one.
  // That position is at the end of the output, so without the move back to the start the loop
  // would read nothing.
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(captured.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
  return static_cast<int>(status);
}

// Adds the quotes and escapes nothing, which is enough for paths because Windows file names cannot
// contain a double quote.
std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

// Splits at line feeds, strips the carriage returns of CRLF text and drops lines that are then
// empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// What hvsave.exe said: its exit status and its lines joined by " | ".
std::string Outcome(int status, const std::string& output) {
  // The separator goes before each line but the first. Status 0 with "a\r\n\r\nb\n" gives "exit
  // status 0: a | b"; with no output the text ends after the number.
  std::string said;
  for (const std::string& line : Lines(output)) said += (said.empty() ? "" : " | ") + line;
  return "exit status " + std::to_string(status) + (said.empty() ? "" : ": " + said);
}

// The work folder's drive: its root, file system and flags.
struct TDrive {
  std::wstring Root, FileSystem;
  DWORD Flags = 0;
  bool Found = false;
  // The compression flag is needed besides the name: an NTFS volume that does not report it counts
  // as unsuitable, and the probes that need it are skipped.
  bool Ntfs() const { return Found && FileSystem == L"NTFS" && (Flags & FILE_FILE_COMPRESSION) != 0; }
};

// Finds the root of the volume that holds the folder, then asks that volume for its file system
// and flags. Root, FileSystem and Found are set together at the end, so after a failure Found is
// false and both strings are empty.
TDrive DriveOf(const std::wstring& folder) {
  TDrive drive;
  std::wstring root(folder.size() + MAX_PATH, L'\0');
  if (!::GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) return drive;
  // The buffer is larger than the answer, so it is cut at the terminator. Otherwise the padding
  // would stay in Root and spoil the comparison with the system drive in RelativeFolder.
  root.resize(root.find(L'\0'));
  wchar_t fileSystem[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &drive.Flags, fileSystem, MAX_PATH + 1))
    return drive;
  drive.Root = root;
  drive.FileSystem = fileSystem;
  drive.Found = true;
  return drive;
}

// Each public method is one probe: it returns its result as text for one line of the report,
// failures included, and does not depend on another probe having run. Those that write files do so
// in a subfolder of their own in the work folder.
class TProbes {
public:
  TProbes(std::wstring work, TDrive drive, bool allDrives)
      : FWork(std::move(work)), FDrive(std::move(drive)), FAllDrives(allDrives) {
    // Beside this program (in the package), or one folder above it (in the build folder).
    const std::wstring folder = ProgramFolder();
    FHvSave = folder + L"\\hvsave.exe";
    if (::GetFileAttributesW(FHvSave.c_str()) == INVALID_FILE_ATTRIBUTES)
      FHvSave = folder.substr(0, folder.rfind(L'\\')) + L"\\hvsave.exe";
  }

  // The first file's temporary name renamed over a copy that is held open (as a run holds
  // it), by handle with POSIX semantics.
  std::string RenameByHandle() {
    if (!Ntfs()) return kNotNtfs;
    const std::wstring folder = MakeFolder(L"rename");
    const std::wstring first = folder + L"\\first.sav", copy = folder + L"\\copy.sav", temporary = folder + L"\\first.tmp";
    if (!WriteWhole(first, "one content") || !WriteWhole(copy, "one content")) return "failed: " + ErrorText(::GetLastError());
    // Sharing delete access is what allows the name to be replaced while this handle is open. The
    // handle stays open to the end of the probe, because the last check reads the old content
    // through it.
    THandle held(::CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
    if (!held.Valid()) return "failed: the copy cannot be held: " + ErrorText(::GetLastError());
    // The rename consumes a second name of the first file, so first.sav itself stays in place.
    // Afterwards first.sav and copy.sav should be two names of one file.
    if (!::CreateHardLinkW(temporary.c_str(), first.c_str(), nullptr))
      return "failed: no temporary name: " + ErrorText(::GetLastError());
    THandle moving(::CreateFileW(temporary.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!moving.Valid()) return "failed: the temporary name cannot be opened: " + ErrorText(::GetLastError());
    // The structure ends in a name of variable length, so the size is its fixed part plus the path
    // and a terminator. With 64-bit offsets the name starts at byte 20: a path of 30 characters
    // needs 20 + 62 = 82 bytes, and 82 / 8 + 1 = 11 words give 88. The uint64_t array provides the
    // alignment, and make_unique zeroes it, which supplies the terminator.
    const size_t size = offsetof(FILE_RENAME_INFO, FileName) + (copy.size() + 1) * sizeof(wchar_t);
    auto storage = std::make_unique<uint64_t[]>(size / sizeof(uint64_t) + 1);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.get());
    const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    // The flags occupy the first four bytes of the structure. They are copied there as bytes
    // because headers for older targets declare just a BOOLEAN at that place.
    std::memcpy(info, &flags, sizeof flags);
    info->RootDirectory = nullptr;
    // The length is in bytes and leaves out the terminator: 60 for a path of 30 characters.
    info->FileNameLength = static_cast<DWORD>(copy.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, copy.data(), copy.size() * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(moving.Get(), kFileRenameInfoEx, info, static_cast<DWORD>(size)))
      return "refused: " + ErrorText(::GetLastError()) + " (runs then take the MoveFileExW fallback)";
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (!InfoAt(first, a) || !InfoAt(copy, b)) return "renamed, but the names cannot be read back: " + ErrorText(::GetLastError());
    // Success of the call is not taken as proof: both names are looked up again and must lead to
    // the same file index. The two files had equal content, so comparing bytes would show nothing.
    if (IndexOf(a) != IndexOf(b)) return "renamed, but the copy's name does not name the first file";
    char bytes[32] = {};
    DWORD read = 0;
    const bool readable = ::ReadFile(held.Get(), bytes, sizeof bytes, &read, nullptr) && std::string(bytes, read) == "one content";
    return std::string("works: the copy's name now names the first file") +
           (readable ? "; the held copy still reads through its handle" : "; the held copy no longer reads");
  }

  // Compression of a file with a known last-write time, and what it did to the times.
  std::string Compression() {
    if (!Ntfs()) return kNotNtfs;
    const std::wstring file = MakeFolder(L"compress") + L"\\world.sav";
    // 256 KiB of one repeated letter compress very well, so compression that works must show as a
    // smaller size on disk.
    const std::string bytes(256 * 1024, 's');
    if (!WriteWhole(file, bytes)) return "failed: " + ErrorText(::GetLastError());
    // FSCTL_SET_COMPRESSION needs both read and write access to the data; the two attribute rights
    // are for reading and setting the times.
    THandle handle(::CreateFileW(file.c_str(), FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle.Valid()) return "failed: " + ErrorText(::GetLastError());
    // A stamp well in the past, as a save has, so that any change of it shows.
    FILE_BASIC_INFO before{};
    ::GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &before, sizeof before);
    before.LastWriteTime.QuadPart = 132223104000000000LL;  // 2020-01-01 00:00 UTC
    before.ChangeTime.QuadPart = 0;  // left as it is
    // A zero time tells the system to leave that time alone. The structure is therefore read again
    // after the set: comparing the zero ChangeTime with the later one would report a change every
    // time.
    before.CreationTime.QuadPart = before.LastAccessTime.QuadPart = 0;
    if (!::SetFileInformationByHandle(handle.Get(), FileBasicInfo, &before, sizeof before))
      return "failed: the time cannot be set: " + ErrorText(::GetLastError());
    ::GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &before, sizeof before);
    USHORT format = COMPRESSION_FORMAT_DEFAULT;
    DWORD returned = 0;
    const ULONGLONG started = ::GetTickCount64();
    if (!::DeviceIoControl(handle.Get(), FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned, nullptr))
      return "refused: " + ErrorText(::GetLastError());
    const ULONGLONG took = ::GetTickCount64() - started;
    FILE_BASIC_INFO after{};
    ::GetFileInformationByHandleEx(handle.Get(), FileBasicInfo, &after, sizeof after);
    DWORD high = 0;
    const DWORD low = ::GetCompressedFileSizeW(file.c_str(), &high);
    const uint64_t onDisk = (static_cast<uint64_t>(high) << 32) | low;
    const bool compressed = (after.FileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
    // Both signs are required: the attribute alone could be set without any space saved. For a
    // success, onDisk must be below 262144.
    std::string line = compressed && onDisk < bytes.size() ? "took effect: " : "did not take effect: ";
    line += std::to_string(bytes.size()) + " bytes take " + std::to_string(onDisk) + " on disk, in " + std::to_string(took) +
            " ms; last-write time " +
            (after.LastWriteTime.QuadPart == before.LastWriteTime.QuadPart ? "unchanged" : "CHANGED") + "; change time " +
            (after.ChangeTime.QuadPart == before.ChangeTime.QuadPart ? "unchanged" : "changed");
    return line;
  }

  // Names for one file until the system refuses one.
  std::string LinkLimit() {
    if (!Ntfs()) return kNotNtfs;
    const std::wstring folder = MakeFolder(L"links");
    const std::wstring file = folder + L"\\f";
    if (!WriteWhole(file, "x")) return "failed: " + ErrorText(::GetLastError());
    // Counts the file's own name f, so names is the number of names that exist whenever the loop
    // tests it.
    int names = 1;
    DWORD error = ERROR_SUCCESS;
    // In the expected case f and n1 to n1022 exist, names is 1023 and creating n1023 is refused,
    // which is reported as name 1024. The bound ends the loop on a system without such a limit: f
    // and n1 to n1099 make 1100. The folder must start empty, since a name already there would
    // also be refused and end the count early.
    for (; names < 1100; ++names) {
      if (!::CreateHardLinkW((folder + L"\\n" + std::to_wstring(names)).c_str(), file.c_str(), nullptr)) {
        error = ::GetLastError();
        break;
      }
    }
    if (error == ERROR_SUCCESS) return "no limit met: " + std::to_string(names) + " names made";
    return std::string(names == 1023 && error == ERROR_TOO_MANY_LINKS ? "as expected: " : "UNEXPECTED: ") +
           "name " + std::to_string(names + 1) + " refused with " + ErrorText(error) + " after " + std::to_string(names) +
           " names";
  }

  // hvsave --dry-run . in a folder of this drive: the drive checked must be this one.
  std::string RelativeFolder() {
    const std::wstring folder = MakeFolder(L"relative");
    // Two files with equal content give the dry run a pair to report.
    WriteWhole(folder + L"\\a.sav", std::string(4096, 'r'));
    WriteWhole(folder + L"\\b.sav", std::string(4096, 'r'));
    std::string output;
    const int status = Run(Quoted(FHvSave) + L" --dry-run .", folder, output);
    if (status < 0) return "failed: hvsave.exe does not start: " + ErrorText(::GetLastError());
    wchar_t systemDrive[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"SystemDrive", systemDrive, MAX_PATH);
    // The variable holds a drive such as "C:", while a volume root ends in a backslash, so one is
    // added before comparing. Case is ignored.
    const std::wstring systemRoot = std::wstring(systemDrive) + L"\\";
    const bool onBoot = _wcsicmp(systemRoot.c_str(), FDrive.Root.c_str()) == 0;
    // The expectation uses the drive's real state, not the member Ntfs(), which --all-drives
    // forces to true: hvsave makes its own check and knows nothing of that option.
    return Outcome(status, output) + " (expected: " + (FDrive.Ntfs() ? "exit status 0 and the report" : "exit status 1, the drive message") +
           (onBoot ? "; this is the boot drive, so the probe cannot tell it from the boot volume: run the self-test from another drive too" : "") +
           ")";
  }

  // A folder where the user has only the "Modify" right: hvsave must accept it and link.
  std::string ModifyRight() {
    if (!Ntfs()) return kNotNtfs;
    const std::wstring folder = MakeFolder(L"modify");
    WriteWhole(folder + L"\\a.sav", std::string(4096, 'm'));
    WriteWhole(folder + L"\\b.sav", std::string(4096, 'm'));
    const std::wstring user = UserSid();
    if (user.empty()) return "failed: the user's SID cannot be read: " + ErrorText(::GetLastError());
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    // The full path makes sure that the system's own icacls runs, whatever the current folder or
    // PATH holds.
    const std::wstring icacls = Quoted(std::wstring(system) + L"\\icacls.exe");
    std::string output;
    // /inheritance:r removes the inherited rights and /grant:r replaces those given to the user
    // directly, so Modify is what remains for that SID. The asterisk marks a SID instead of an
    // account name; (OI)(CI) passes the right on to files and subfolders.
    const int set = Run(icacls + L" " + Quoted(folder) + L" /inheritance:r /grant:r *" + user + L":(OI)(CI)M", L"", output);
    if (set != 0) return "failed: icacls exits " + std::to_string(set) + ": " + Outcome(set, output);
    const int status = Run(Quoted(FHvSave) + L" --yes " + Quoted(folder), L"", output);
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    // Taken before the rights are reset, so it shows the state hvsave left. Both names must be
    // readable and have the same index; the exit status alone would not prove a link.
    const bool linked = InfoAt(folder + L"\\a.sav", a) && InfoAt(folder + L"\\b.sav", b) && IndexOf(a) == IndexOf(b);
    // The reset restores the inherited rights so that the folder can be cleaned up normally. Its
    // output goes to a separate string, because output still holds hvsave's text for the result
    // line.
    std::string restoreOutput;
    Run(icacls + L" " + Quoted(folder) + L" /reset /T /Q", L"", restoreOutput);
    return std::string(status == 0 && linked ? "works: " : "FAILED: ") + Outcome(status, output) +
           (linked ? "; the two copies are one file now" : "; the two copies are still two files");
  }

  // A OneDrive file kept only online, as the listing shows it to a program that is not
  // the sync engine; with dryRun, hvsave --dry-run --verbose over its folder.
  std::string OneDrivePlaceholder(bool dryRun) {
    std::wstring root;
    // The first variable that is set and not empty decides the folder; the others are not
    // searched.
    for (const wchar_t* name : {L"OneDrive", L"OneDriveConsumer", L"OneDriveCommercial"}) {
      wchar_t value[MAX_PATH * 2] = {};
      if (::GetEnvironmentVariableW(name, value, MAX_PATH * 2) && value[0]) {
        root = value;
        break;
      }
    }
    if (root.empty()) return "skipped: no OneDrive folder on this computer (%OneDrive% is not set)";
    std::wstring found, foundFolder;
    DWORD attributes = 0;
    size_t listed = 0;
    std::vector<std::wstring> folders{root};
    // Searches the tree with a stack instead of recursion and stops at the first match. The limit
    // is tested between folders, so a folder once begun is listed to its end or to a match, and
    // listed can pass 20000.
    while (!folders.empty() && found.empty() && listed < 20000) {
      const std::wstring folder = folders.back();
      folders.pop_back();
      WIN32_FIND_DATAW entry;
      const HANDLE find = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH);
      // A folder that cannot be listed is passed over and the search goes on with the rest.
      if (find == INVALID_HANDLE_VALUE) continue;
      do {
        const std::wstring name = entry.cFileName;
        // In a do-while loop, continue goes to the condition, so FindNextFileW still moves on to
        // the next entry.
        if (name == L"." || name == L"..") continue;
        ++listed;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          // Folders that are reparse points, such as junctions, are not entered: they could lead
          // out of the tree or round in a circle.
          if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(folder + L"\\" + name);
        } else if (entry.dwFileAttributes & (kRecallOnDataAccess | kRecallOnOpen | FILE_ATTRIBUTE_OFFLINE)) {
          found = folder + L"\\" + name;
          foundFolder = folder;
          attributes = entry.dwFileAttributes;
          break;
        }
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
    if (found.empty())
      return "no online-only file among " + std::to_string(listed) + " entries of " + Narrow(root) +
             " (one made with \"Free up space\" lets the probe see it)";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(attributes));
    std::string line = "an online-only file, attributes " + std::string(hex) + ", in the listing of " + Narrow(foundFolder);
    if (!dryRun) return line + "; hvsave was not run on it (selftest.cmd onedrive runs a dry run, which may download files)";
    std::string output;
    // The dry run gets the folder of the file found, not the whole OneDrive root, which keeps down
    // what it may have to read.
    const int status = Run(Quoted(FHvSave) + L" --dry-run --verbose " + Quoted(foundFolder), L"", output);
    return line + "; hvsave --dry-run --verbose: " + Outcome(status, output);
  }

private:
  // --all-drives lets the guarded probes run on a drive that would otherwise be skipped; their
  // lines then show whatever that drive answers.
  bool Ntfs() const { return FAllDrives || FDrive.Ntfs(); }

  // The result of the creation is not checked: a folder that already exists is used as it is, and
  // a real failure shows when the probe writes its first file.
  std::wstring MakeFolder(const std::wstring& name) {
    const std::wstring folder = FWork + L"\\" + name;
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
  }

  static std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    // From here the token is closed on every return path.
    THandle owned(token);
    // The first call is expected to fail and just reports the size needed. The TOKEN_USER read
    // next points to a SID inside the same buffer, so the buffer must live until the SID has been
    // converted to text.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return L"";
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return L"";
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
  }

  std::wstring FWork;
  TDrive FDrive;
  bool FAllDrives;
  std::wstring FHvSave;
};

// Undoes the XML escapes in report attributes. The ampersand must come last: "&amp;lt;" stands for
// the text "&lt;", and decoding it first would turn that into "<". Each search resumes after the
// replaced text, so "&amp;amp;" gives "&amp;" and is not decoded twice.
std::string XmlText(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#x0A;", "\n"}, {"&#x0D;", ""}, {"&#x09;", " "}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + std::strlen(plain)))
      text.replace(at, std::strlen(entity), plain);
  return text;
}

std::string Attribute(const std::string& element, const std::string& name) {
  // The leading space keeps a search for "name" from matching inside "classname". The 3 added
  // below stands for that space, the equals sign and the opening quote: in <testcase name="Foo">
  // the match is at 9 and the value starts at 9 + 4 + 3 = 16.
  const size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 3;
  // The value is cut out before it is decoded, since a quote inside it is still written as &quot;
  // and cannot end it early. A missing attribute and an empty one both give "".
  return XmlText(element.substr(start, element.find('"', start) - start));
}

// A failure's or skip's message as one line, without the "FILE:LINE" line GoogleTest puts
// first (the build machine's path).
std::string OneLine(std::string message) {
  const size_t end = message.find('\n');
  if (end != std::string::npos) {
    const size_t colon = message.rfind(':', end);
    // The first line goes only if digits alone fill the space from its last colon to the line
    // break. "a_test.cpp:42\nValue of: x" becomes "Value of: x", while a first line "Expected: 5"
    // stays, because a space follows the colon.
    if (colon != std::string::npos && colon + 1 < end &&
        message.find_first_not_of("0123456789", colon + 1) == end)
      message.erase(0, end + 1);
  }
  for (char& c : message)
    if (c == '\n') c = ' ';
  if (message.size() > 400) message = message.substr(0, 400) + "...";
  return message;
}

struct TCounts {
  int Passed = 0, Failed = 0, Skipped = 0;
  std::vector<std::string> Failures, Skips, Missing;
};

// One test program's GoogleTest XML report, added to counts.
void CountReport(const std::string& program, const std::string& xml, TCounts& counts) {
  // Walks the report by plain text search, which works because GoogleTest escapes angle brackets
  // inside attribute values: the first ">" after a testcase really ends its tag. A text without
  // testcases, such as an empty one, adds nothing.
  for (size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
    const size_t tagEnd = xml.find('>', at);
    const std::string tag = xml.substr(at, tagEnd - at);
    // A test with nothing to tell is a self-closing element. Looking for its </testcase> would
    // find the end of a later test and credit that test's failure to this one.
    const bool empty = tagEnd > 0 && xml[tagEnd - 1] == '/';
    const size_t end = empty ? tagEnd : xml.find("</testcase>", tagEnd);
    const std::string body = xml.substr(tagEnd, end - tagEnd);
    const std::string name = program + ": " + Attribute(tag, "classname") + "." + Attribute(tag, "name");
    // Disabled tests are listed with another status and enter none of the three counts.
    if (Attribute(tag, "status") != "run") continue;
    // A failure is looked for first, so a test that both failed and skipped counts as failed. Its
    // first failure gives the message; further ones in the same test are not listed.
    if (const size_t failure = body.find("<failure "); failure != std::string::npos) {
      ++counts.Failed;
      counts.Failures.push_back(name + ": " + OneLine(Attribute(body.substr(failure, body.find('>', failure) - failure), "message")));
    } else if (Attribute(tag, "result") == "skipped" || body.find("<skipped") != std::string::npos) {
      ++counts.Skipped;
      const size_t skipped = body.find("<skipped");
      const std::string reason =
          skipped == std::string::npos ? "" : OneLine(Attribute(body.substr(skipped, body.find('>', skipped) - skipped), "message"));
      counts.Skips.push_back(name + ": " + (reason.empty() ? "(no reason given)" : reason));
    } else {
      ++counts.Passed;
    }
  }
}

// A file that cannot be opened gives an empty string, the same as an empty file; the caller treats
// a report without its root element as missing. Binary mode keeps CRLF, so callers trim line ends
// themselves.
std::string ReadText(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WindowsVersion() {
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // RtlGetVersion is looked up in ntdll because the documented version calls answer according to
  // the program's manifest and may name an older Windows.
  const auto get = reinterpret_cast<TRtlGetVersion>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!get || get(&info) != 0) return "unknown";
  std::string version = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                        std::to_string(info.dwBuildNumber);
  // Wine says so, which explains its answers.
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) version += " (Wine)";
  return version;
}

}  // namespace

// Collects the test reports first, then runs the probes, and writes the whole text at the end to
// the result file and to standard output. Exit status 2 means wrong usage; 1 means a failed test,
// a missing report or a result file that cannot be written. What the probes find does not change
// it.
int wmain(int argc, wchar_t** argv) {
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  const bool allDrives = argc > 1 && std::wstring(argv[1]) == L"--all-drives";
  const int first = allDrives ? 2 : 1;
  // The two paths are required, the test names are not. With --all-drives first is 2, so at least
  // 4 arguments are needed, counting the program itself.
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: hv_selftest.exe [--all-drives] WORKDIR RESULTFILE [--onedrive-dry-run] TESTNAME...\n");
    return 2;
  }
  const std::wstring work = argv[first], resultFile = argv[first + 1];
  bool oneDriveDryRun = false;
  std::vector<std::wstring> programs;
  for (int i = first + 2; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"--onedrive-dry-run")
      oneDriveDryRun = true;
    else
      programs.push_back(argv[i]);
  }

  std::string out;
  // The report is built in memory with CRLF line ends, which is why both outputs below are written
  // in binary mode: text mode would add a second carriage return.
  const auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  const TDrive drive = DriveOf(work);
  line(std::string("HV Save Game Space Optimization ") + HV_VERSION + " self-test");
  line("Windows: " + WindowsVersion());
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%08lx", static_cast<unsigned long>(drive.Flags));
  line("Folder: " + Narrow(work));
  line("Drive: " + (drive.Found ? Narrow(drive.Root) + " (" + Narrow(drive.FileSystem) + ", flags " + flags + ", " +
                                      (drive.Ntfs() ? "reports NTFS compression" : "does not report NTFS compression") + ")"
                                : std::string("unknown")));
  line("");

  TCounts counts;
  for (const std::wstring& program : programs) {
    const std::string name = Narrow(program);
    // For a test program NAME, the work folder must hold NAME.xml and NAME.status, written before
    // this program starts.
    const std::string xml = ReadText(work + L"\\" + program + L".xml");
    std::string status = ReadText(work + L"\\" + program + L".status");
    while (!status.empty() && (status.back() == '\r' || status.back() == '\n' || status.back() == ' ')) status.pop_back();
    // A program that ended before writing its report leaves no failure to count, so it is listed
    // as missing with its exit status. Any missing report makes the final exit status 1.
    if (xml.find("<testsuites") == std::string::npos)
      counts.Missing.push_back(name + ": no report (the program ended with exit status " + (status.empty() ? "unknown" : status) + ")");
    CountReport(name, xml, counts);
  }
  line("Tests: " + std::to_string(counts.Passed) + " passed, " + std::to_string(counts.Failed) + " failed, " +
       std::to_string(counts.Skipped) + " skipped");
  for (const std::string& missing : counts.Missing) line("missing: " + missing);
  for (const std::string& failure : counts.Failures) line("failed: " + failure);
  for (const std::string& skip : counts.Skips) line("skipped: " + skip);
  line("");

  TProbes probes(work, drive, allDrives);
  line("Probes:");
  line("probe rename by handle over a held copy: " + probes.RenameByHandle());
  line("probe compression: " + probes.Compression());
  line("probe 1,023 names per file: " + probes.LinkLimit());
  line("probe hvsave --dry-run . (a relative folder): " + probes.RelativeFolder());
  line("probe a folder with only the Modify right: " + probes.ModifyRight());
  line("probe OneDrive placeholder: " + probes.OneDrivePlaceholder(oneDriveDryRun));

  std::ofstream result(resultFile.c_str(), std::ios::binary);
  result << out;
  // Closing flushes the buffered text, so the check after it also catches a write that fails at
  // the very end, such as on a full disk, and not just a failed open.
  result.close();
  if (!result) {
    std::fprintf(stderr, "hv_selftest: %s cannot be written\n", Narrow(resultFile).c_str());
    return 1;
  }
  // The lines end in CRLF already.
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return counts.Failed == 0 && counts.Missing.empty() ? 0 : 1;
}
