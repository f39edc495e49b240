#pragma once
#include <string>

namespace hv {

// The text in lower case by the system's own Unicode case rules, UTF-8 in and out. Any
// thread.
std::string LowerCaseText(const std::string& utf8);

}  // namespace hv
