#include "platform/console.h"

#include <windows.h>

#include <iostream>

#include "platform/win32/widepath.h"

namespace hv {

namespace {

// The system's handler takes no context: this is the one place it can find the flag in.
std::atomic<bool>* gInterrupted = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if ((event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) || !gInterrupted) return FALSE;
  gInterrupted->store(true);
  return TRUE;
}

void Write(DWORD stream, const std::string& text) {
  HANDLE handle = ::GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Widen(text);
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

}  // namespace

void WriteOutput(const std::string& text) { Write(STD_OUTPUT_HANDLE, text); }

void WriteError(const std::string& text) { Write(STD_ERROR_HANDLE, text); }

bool ErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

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

void CatchInterrupt(std::atomic<bool>& interrupted) {
  // The handler runs in a thread of the system's; it only sets the flag.
  gInterrupted = &interrupted;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace hv
