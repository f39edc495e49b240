#pragma once
#include <string>

#include "engine/leftreason.h"

namespace hv {

// A path as the driver prints it, so that one printed line always names one path: a
// backslash becomes "\\" where it may be part of a name (Linux; on Windows it separates
// folders and is kept), and each byte of a control character (C0, DEL, C1) or of a
// sequence that is not well-formed UTF-8 becomes "\xHH". Everything else, other
// characters of any script included, is kept as it is.
std::string EscapedPath(const std::string& path);

// The --verbose line for a name the run left alone, ending in "\n":
// "left: REASON: PATH" with PATH escaped.
std::string LeftLine(const std::string& path, TLeftReason reason);

// The --verbose line of a dry run for a copy that would be linked, ending in "\n":
// "would link: COPY -> FIRST" with both paths escaped.
std::string WouldLinkLine(const std::string& copy, const std::string& first);

}  // namespace hv
