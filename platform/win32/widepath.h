#pragma once
#include <string>

namespace hv {

// The engine keeps paths as UTF-8 std::string; Windows takes UTF-16. These convert at the
// boundary, and from any thread. A file name on NTFS is any sequence of 16-bit units, and
// may hold a lone surrogate that UTF-8 cannot express: such a unit is carried as the
// three bytes its code point would take (the generalised form of UTF-8), so every name
// read from the volume converts back to the very same name.

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The path as the wide calls should get it: separators as backslashes and, where the path
// is too long for the plain form, absolute with the "\\?\" prefix ("\\?\UNC\" for a
// share), which lifts the MAX_PATH limit.
std::wstring SystemPath(const std::string& path);

}  // namespace hv
