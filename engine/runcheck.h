#pragma once
#include <functional>
#include <string>

#include "platform/volumeinfo.h"

namespace hv {

// The driver's exit statuses, each for one way a run ends.
constexpr int kExitDone = 0;
constexpr int kExitDrive = 1;         // the folder's volume is unsuitable
constexpr int kExitUsage = 2;         // the command line cannot be used
constexpr int kExitNotConfirmed = 3;  // the question was not answered yes
constexpr int kExitFolder = 4;        // FOLDER is missing, not a folder, or cannot be read
constexpr int kExitNoPermission = 5;  // the user may not change files in FOLDER
constexpr int kExitReport = 6;        // the report could not be written to standard output
constexpr int kExitDriveFull = 7;     // the drive was full: the run stopped early, the report was given

// Whether the volume holding a path takes what a run does, or why that cannot be told
// (CheckVolume in the shipped program; a test may answer with a plain bool).
using TVolumeCheck = std::function<TDriveCheck(const std::string& path)>;

}  // namespace hv
