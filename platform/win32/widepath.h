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

// The path as the wide calls should get it: absolute, with backslashes, in the "\\?\"
// form ("\\?\UNC\" for a share), which the system takes literally: no MAX_PATH limit, a
// final dot or space kept, no device names. A "\\?\" or "\\.\" path stays as it is.
std::wstring SystemPath(const std::string& path);

}  // namespace hv
