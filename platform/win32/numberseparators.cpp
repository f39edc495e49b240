#include "platform/numberseparators.h"

#include "platform/win32/widepath.h"
#include "platform/win32/windowsapi.h"

namespace hv {

namespace {

// One of the user locale's texts; empty where the system gives none.
std::string UserLocaleText(LCTYPE type) {
  // The separators are at most three characters and their terminating zero.
  wchar_t text[16] = {};
  return ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, 16) > 0 ? Narrow(text) : std::string();
}

}  // namespace

TUserNumberSeparators UserNumberSeparators() {
  return {UserLocaleText(LOCALE_STHOUSAND), UserLocaleText(LOCALE_SDECIMAL)};
}

}  // namespace hv
