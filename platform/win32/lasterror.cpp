/*
 * Turns a system error code into a one-line reason, falling back to the bare number when the
 * system has no text.
 */
#include "platform/win32/lasterror.h"

#include "platform/win32/windowsapi.h"

#include "platform/win32/widepath.h"

namespace hv {

std::string LastErrorMessage(const std::string& what, uint32_t error) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, hence LocalFree below; inserts such as %1 stay as written,
  // because no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(text, length) : std::wstring();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (message.empty()) return what + ": error " + std::to_string(error);
  return what + ": " + Narrow(message);
}

}  // namespace hv
