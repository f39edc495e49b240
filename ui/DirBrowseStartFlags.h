#pragma once
// Where each start flag roots the folder tree on this system.
#include <string>

#include "ui/DirBrowseTypes.h"

namespace hv {

// The folder a start flag names, as bytes; empty for a flag without a counterpart here.
// The folder need not exist.
std::string StartFlagPath(TBStartFlag flag);

}  // namespace hv
