#pragma once
#include <string>

namespace hv {

// What the calling user may do with a chosen folder, asked before a run changes anything.
enum class TFolderAccess {
  Ok,           // a folder the user can list and change
  Missing,      // the path cannot be reached (Error says why)
  NotFolder,    // it exists and is not a folder
  Unreadable,   // its entries cannot be listed (Error says why)
  NotWritable,  // its entries can be listed but not changed (Error: EACCES or EPERM for the
                // user's rights or an immutable folder, EROFS for a read-only volume)
};

struct TFolderCheck {
  TFolderAccess Access = TFolderAccess::Ok;
  int Error = 0;  // the system's error number where one applies, else 0
};

// Checks path with the caller's effective identity. Changes nothing. A caller checks this
// before the drive: a person who may not change the folder is told so, whatever the volume;
// a folder on a read-only volume is the drive check's to refuse.
TFolderCheck CheckFolderAccess(const std::string& path);

// The folder a typed path names, as one absolute path, so that every check and the run
// see the same folder: on Windows the system's full path of it ("D:" alone is the current
// folder of drive D, "." the current folder, a "\\?\" path stays as it is); on Linux
// the current folder put before a relative path. The path as typed where that fails.
std::string FullFolderPath(const std::string& path);

// True where the system may refuse a program changes in a folder that its user may
// change (Windows Security's controlled folder access, which covers Documents by
// default): a refusal then says what to check. Never on Linux.
bool SystemGuardsFolders();

// True when the folder path lies in a folder that a cloud sync client keeps (OneDrive
// and the like): its files may be kept only online, and those kept on the device may
// refuse further names. Never on Linux. Changes nothing; any thread.
bool UnderCloudSyncRoot(const std::string& path);

}  // namespace hv
