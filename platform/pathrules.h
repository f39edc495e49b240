#pragma once

namespace hv {

// How the system writes a path: the separator the program puts between a folder and a
// name, and the characters it reads as one. kNamesHoldQuotes: whether a file name may
// hold a quotation mark (Windows forbids it, so one in a typed path says that the command
// line was split otherwise than the user meant).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
inline constexpr bool kNamesHoldQuotes = false;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr bool IsPathSeparator(char c) { return c == '/'; }
inline constexpr bool kNamesHoldQuotes = true;
#endif

}  // namespace hv
