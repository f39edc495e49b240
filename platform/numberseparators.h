#pragma once
#include <string>

namespace hv {

// The separators of numbers that the user chose for the system, UTF-8: on Windows those of
// the Regional settings (the user locale, with the user's own changes to it), which the
// C runtime's locale does not follow; on Linux those of the C library's locale, set from
// the environment by setlocale(LC_ALL, "") before. Read each time it is called. Any
// thread.
struct TUserNumberSeparators {
  std::string Thousands;  // between groups of three digits; empty for none
  std::string Decimal;    // before the decimals; empty where the system gives none
};
TUserNumberSeparators UserNumberSeparators();

}  // namespace hv
