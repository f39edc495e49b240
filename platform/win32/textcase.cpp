/*
 * Lowercases UTF-8 text through a UTF-16 copy, which the system changes in place, unit for unit.
 */
#include "platform/textcase.h"

#include <windows.h>

#include "platform/win32/widepath.h"

namespace hv {

std::string LowerCaseText(const std::string& utf8) {
  std::wstring text = Widen(utf8);
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return Narrow(text);
}

}  // namespace hv
