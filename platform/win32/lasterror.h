#pragma once
#include <cstdint>
#include <string>

namespace hv {

// "what: <the system's text for error>" for one-line failure reasons, the Windows
// counterpart of ErrnoMessage for GetLastError() codes. Safe from any thread.
std::string LastErrorMessage(const std::string& what, uint32_t error);

}  // namespace hv
