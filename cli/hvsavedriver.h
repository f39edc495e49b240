#pragma once
#include <functional>
#include <string>
#include <vector>

namespace hv {

// Where the driver writes and reads: the console by default (ConsoleIo); a test may take
// the text instead.
struct TDriverIo {
  std::function<void(const std::string&)> Out;
  std::function<void(const std::string&)> Err;
  std::function<bool(std::string&)> ReadLine;
  bool ShowProgress = false;  // progress lines on Err
  bool CatchInterrupt = false; // Ctrl+C stops the run between two files
};

TDriverIo ConsoleIo();

// Whether the volume holding a path takes what a run does (VolumeSuitable in the shipped
// program).
using TVolumeCheck = std::function<bool(const std::string& path)>;

// The driver: hvsave [--compress] [--yes] FOLDER, args[0] being the program's name.
// Checks the folder and its volume, asks before changing anything (unless --yes), runs the
// optimizer with a message loop on the calling thread and prints the six report lines.
// Returns the exit status: 0 done, 1 unsuitable drive, 2 bad command line or folder,
// 3 not confirmed, 130 stopped by Ctrl+C.
int RunHvSave(const std::vector<std::string>& args, const TVolumeCheck& volumeSuitable, const TDriverIo& io);

}  // namespace hv
