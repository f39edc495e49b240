#pragma once
#include <string>

namespace hv {

// What the calling user may do with a chosen folder, asked before a run changes anything.
enum class TFolderAccess {
  Ok,           // a folder the user can list and change
  Missing,      // the path cannot be reached (Error says why)
  NotFolder,    // it exists and is not a folder
  Unreadable,   // its entries cannot be listed (Error says why)
  NotWritable,  // its entries can be listed but not changed
};

struct TFolderCheck {
  TFolderAccess Access = TFolderAccess::Ok;
  int Error = 0;  // the system's error number where one applies, else 0
};

// Checks path with the caller's effective identity. Changes nothing.
TFolderCheck CheckFolderAccess(const std::string& path);

}  // namespace hv
