#pragma once
#include <string>

namespace hv {

// The driver's command line: hvsave [--compress] [--yes] [--verbose] [--dry-run] FOLDER
struct TCliArgs {
  bool Compress = false;
  bool Yes = false;
  bool Verbose = false;
  bool DryRun = false;
  bool Help = false;
  bool Version = false;
  std::string Folder;  // as given
  std::string Error;   // set when the line cannot be used
};

TCliArgs ParseCliArgs(int argc, const char* const* argv);

// The driver's exit statuses, each for one way a run ends.
constexpr int kExitDone = 0;
constexpr int kExitDrive = 1;         // the folder's volume is unsuitable
constexpr int kExitUsage = 2;         // the command line cannot be used
constexpr int kExitNotConfirmed = 3;  // the question was not answered yes
constexpr int kExitFolder = 4;        // FOLDER is missing, not a folder, or cannot be read
constexpr int kExitNoPermission = 5;  // the user may not change files in FOLDER
constexpr int kExitReport = 6;        // the report could not be written to standard output
constexpr int kExitDriveFull = 7;     // the drive was full: the run stopped early, the report was given

// Said on standard error by a dry run with --compress.
constexpr const char* kDryRunCompressionNote =
    "hvsave: a dry run does not estimate what compression would save; the final size is without it";

// "hvsave VERSION\n", the version being the build's project version.
std::string VersionText();

// The help: the command line, each option and each exit status, with the lines that
// differ between systems (platform/usagetexts.h).
std::string UsageText();

}  // namespace hv
