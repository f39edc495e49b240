#pragma once
#include <string>

namespace hv {

// This computer's name on the network (bytes); empty when the system does not tell it.
// Any thread.
std::string HostName();

}  // namespace hv
