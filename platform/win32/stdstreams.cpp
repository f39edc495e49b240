#include "platform/stdstreams.h"

#include "platform/win32/windowsapi.h"

namespace hv {

namespace {

HANDLE StandardHandle(int fd) {
  return ::GetStdHandle(fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

TStdStreams SecureStandardStreams() {
  // A handle is never reused for another standard stream here: a missing one stays
  // missing, and writes to it fail.
  TStdStreams streams;
  const HANDLE output = StandardHandle(1);
  streams.OutputClosed = output == nullptr || output == INVALID_HANDLE_VALUE;
  // The progress line is cleared with the terminal's erase-line control, which a console
  // takes once asked to (Windows 10 and later); a legacy console refuses the mode, and the
  // line is then written over with spaces.
  const HANDLE error = StandardHandle(2);
  DWORD mode = 0;
  if (::GetConsoleMode(error, &mode))
    streams.ErrorTakesLineControls = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                                     ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  return streams;
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  return fd >= 0 && fd <= 2 && ::GetConsoleMode(StandardHandle(fd), &mode) != 0;
}

}  // namespace hv
