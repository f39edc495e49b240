#include "platform/console.h"

#include "platform/win32/windowsapi.h"

#include <iostream>

#include "platform/win32/lasterror.h"
#include "platform/win32/widepath.h"

namespace hv {

namespace {

// The first failure of a write to standard output, told by FinishOutput.
DWORD gOutputError = ERROR_SUCCESS;

// Writes text to a standard handle: ERROR_SUCCESS, or the system's error.
DWORD Write(DWORD stream, const std::string& text) {
  HANDLE handle = ::GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  if (text.empty()) return ERROR_SUCCESS;
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Widen(text);
    if (!::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
      return ::GetLastError();
    return ERROR_SUCCESS;
  }
  // A pipe or a file may take less than asked in one call.
  for (size_t done = 0; done < text.size(); done += written) {
    if (!::WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
      return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

}  // namespace

void WriteOutput(const std::string& text) {
  const DWORD error = Write(STD_OUTPUT_HANDLE, text);
  if (gOutputError == ERROR_SUCCESS) gOutputError = error;
}

bool FinishOutput(int& error) {
  error = static_cast<int>(gOutputError);
  return gOutputError == ERROR_SUCCESS;
}

void WriteError(const std::string& text) { Write(STD_ERROR_HANDLE, text); }

bool ReadLine(std::string& line) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(input, &mode)) return static_cast<bool>(std::getline(std::cin, line));
  wchar_t buffer[512];
  DWORD read = 0;
  if (!::ReadConsoleW(input, buffer, 512, &read, nullptr) || read == 0) return false;
  std::wstring wide(buffer, read);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  line = Narrow(wide);
  return true;
}

int ClosedStreamError() { return ERROR_INVALID_HANDLE; }

std::string SystemErrorText(int error) {
  // LastErrorMessage gives "what: text"; with no what, the text follows ": ".
  return LastErrorMessage("", static_cast<uint32_t>(error)).substr(2);
}

bool IsReadOnlyVolumeError(int error) { return error == ERROR_WRITE_PROTECT; }

}  // namespace hv
