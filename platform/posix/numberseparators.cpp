/*
 * Takes the thousands and decimal separators from the C library's current locale, a null one as
 * empty.
 */
#include "platform/numberseparators.h"

#include <clocale>

namespace hv {

TUserNumberSeparators UserNumberSeparators() {
  const std::lconv& locale = *std::localeconv();
  return {locale.thousands_sep ? locale.thousands_sep : "", locale.decimal_point ? locale.decimal_point : ""};
}

}  // namespace hv
