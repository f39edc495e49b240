#pragma once
// Value types of the folder dialog, shared by the component and its request builder.
#include <string>

#include "engine/dirbrowserules.h"

namespace hv {

using TPathName = std::string;  // at most kPathNameMax bytes

}  // namespace hv
