#pragma once
#include <functional>
#include <string>
#include <vector>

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
constexpr int kExitNoSpace = 8;       // a restore would not fit in the drive's free space

// Whether the volume holding a path takes what a run does, or why that cannot be told
// (CheckVolume in the shipped program; a test may answer with a plain bool).
using TVolumeCheck = std::function<TDriveCheck(const std::string& path)>;

// Why a run may not go on, each refusal with its own message and exit status.
enum class TRunRefusal {
  None,              // the run may go on
  FolderMissing,     // the folder cannot be reached (Error says why)
  NotAFolder,        // the path names something else
  FolderUnreadable,  // its entries cannot be listed (Error says why)
  NoPermission,      // the user may not change files in it
  DriveUnchecked,    // what tells the drive cannot be read (Error says why)
  DriveUnsuitable,   // its volume does not take what a run does
};

struct TRunOptions {
  bool Compress = false;
  bool DryRun = false;
};

// What the checks before a run decided: whether it may go on, and if not, why, with the
// exit status the driver ends with; else the notes the warning adds, one per line.
struct TRunCheck {
  TRunRefusal Refusal = TRunRefusal::None;
  int Error = 0;  // the system's error number behind the refusal, where one applies
  int ExitStatus = kExitDone;
  std::vector<std::string> Notes;
  bool MayRun() const { return Refusal == TRunRefusal::None; }
};

// The checks every front end makes before it asks, in this order: a folder that cannot be
// reached or listed would fail the drive check for that reason alone; a person who may not
// change the folder is told so whatever the volume; a read-only volume is the drive's
// fault, not the user's permission. folder is the one resolved path the run will take.
// Changes nothing.
TRunCheck CheckRun(const std::string& folder, const TRunOptions& options, const TVolumeCheck& volumeCheck);

// The refusal as a window's error box says it, about "the selected folder".
std::string WindowRefusalText(const TRunCheck& check);

// The refusal as the driver says it on standard error, line by line, shownFolder being the
// folder as the driver shows a path.
std::string DriverRefusalText(const TRunCheck& check, const std::string& shownFolder);

}  // namespace hv
