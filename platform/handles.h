#pragma once
// The open folders and files of the platform layer, as the engine holds and passes them.
// TDir and TFile are the system's own references (a descriptor on Linux, an open folder
// or file handle on Windows); TDirHandle and TFileHandle own one and close it when they
// go out of scope. The engine names only these types.
#ifdef _WIN32
#include "platform/win32/handles.h"
#else
#include "platform/posix/fdhandle.h"

namespace hv {

using TDir = int;
using TFile = int;
using TDirHandle = TFdHandle;
using TFileHandle = TFdHandle;
// In place of a folder: the name is a path of its own (relative to the working folder).
inline constexpr TDir kNoDir = -100;

}  // namespace hv
#endif
