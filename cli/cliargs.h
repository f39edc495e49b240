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

constexpr const char* kUsage =
    "Usage: hvsave [--compress] [--yes] [--verbose] [--dry-run] FOLDER\n"
    "       hvsave --help | --version\n"
    "Replaces every later copy of a file in FOLDER and its subfolders by a hard link to\n"
    "the first copy (folders named \"Current\" inside FOLDER are left out), then reports\n"
    "the size on disk before and after.\n"
    "  --compress  also compress each file whose content is met first\n"
    "  --yes       do not ask before changing the folder\n"
    "  --verbose   say on standard error why each name left alone was left alone, one\n"
    "              line per name: \"left: REASON: PATH\"; in PATH a backslash is written\n"
    "              as \\\\ and each byte of a control character or of a sequence that is\n"
    "              not UTF-8 as \\xHH, so that every line is one name\n"
    "  --dry-run   walk and compare as a run does, change nothing, and report what the\n"
    "              run would leave (without asking; compression is not estimated);\n"
    "              with --verbose also \"would link: COPY -> FIRST\" for each copy\n"
    "  --help      show this text\n"
    "  --version   show the program's version\n"
    "  --          end of options (a FOLDER may then begin with \"-\")\n"
    "Exit status:\n"
    "  0  done: the report is on standard output\n"
    "  1  the folder's drive is not suitable (a writable btrfs volume is needed)\n"
    "  2  the command line cannot be used\n"
    "  3  the question was not answered yes; nothing changed\n"
    "  4  FOLDER does not exist, is not a folder or cannot be read; nothing changed\n"
    "  5  you may not change files in FOLDER; nothing changed\n"
    "  6  the report could not be written to standard output\n"
    "  128+N  stopped by signal N (SIGINT, SIGTERM or SIGHUP) between two files; no report\n";

}  // namespace hv
