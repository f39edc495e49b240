/*
 * Runs a program to its end, with its standard output and error caught in one temporary file, and
 * returns its exit status, or -1 when it cannot be started or waited for. RunProgram quotes the
 * arguments, joins them with spaces and passes the line on to RunCommandLine, which does the rest.
 * The output is read only after the child has ended, so the caller gets it in one piece.
 */
#include "tests/support/runprogram.h"

#include "platform/win32/windowsapi.h"

#include "platform/win32/widepath.h"

namespace hvtest {

namespace {

// One argument as the C runtime's command-line parser will split it back out: quoted,
// with the backslashes before a quote (and before the closing quote) doubled.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote: one backslash and a quote become 1 * 2 + 1
    // = 3 backslashes and the quote, while the one in a\b stays single.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // A last backslash would otherwise escape the closing quote.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

class THandle {
public:
  explicit THandle(HANDLE handle) : FHandle(handle) {}
  ~THandle() {
    if (FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr) ::CloseHandle(FHandle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return FHandle; }
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }

private:
  HANDLE FHandle;
};

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::string commandLine;
  for (const std::string& argument : argv)
    commandLine += (commandLine.empty() ? "" : " ") + hv::Narrow(Quoted(hv::Widen(argument)));
  return RunCommandLine(commandLine, output);
}

int RunCommandLine(const std::string& line, std::string* output) {
  std::wstring commandLine = hv::Widen(line);
  // The TRUE makes the two handles opened with it inheritable; without that the child could not
  // use them.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  if (!::GetTempPathW(MAX_PATH + 1, folder) || !::GetTempFileNameW(folder, L"hvr", 0, name)) return -1;
  // Standard output and error into one temporary file, which goes with its last handle.
  const THandle captured(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                       nullptr));
  const THandle empty(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                                    nullptr));
  if (!captured.Valid() || !empty.Valid()) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = empty.Get();
  startup.hStdOutput = captured.Get();
  startup.hStdError = captured.Get();
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
    return -1;
  const THandle thread(process.hThread), child(process.hProcess);
  DWORD status = 0;
  if (::WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(child.Get(), &status))
    return -1;
  // The child wrote through a handle that shares this one's file position, so the position has to
  // go back to the start before reading.
  if (output) {
    output->clear();
    ::SetFilePointer(captured.Get(), 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(captured.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output->append(buffer, got);
  }
  return static_cast<int>(status);
}

}  // namespace hvtest
