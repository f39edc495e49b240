#pragma once

namespace hv {

// How the system writes a path: the separator the program puts between a folder and a
// name, and the characters it reads as one.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
#else
inline constexpr char kPathSeparator = '/';
inline constexpr bool IsPathSeparator(char c) { return c == '/'; }
#endif

}  // namespace hv
