#pragma once
#include <string>

#include "engine/runcheck.h"

namespace hv {

// The driver's command line: hvsave [--compress] [--yes] [--verbose] [--dry-run] FOLDER,
// or hvsave --restore [--keep-compression] [--yes] [--verbose] [--dry-run] FOLDER
struct TCliArgs {
  bool Compress = false;
  bool Restore = false;
  bool KeepCompression = false;
  bool Yes = false;
  bool Verbose = false;
  bool DryRun = false;
  bool Help = false;
  bool Version = false;
  std::string Folder;  // as given
  std::string Error;   // set when the line cannot be used
};

TCliArgs ParseCliArgs(int argc, const char* const* argv);

// "hvsave VERSION\n", the version being the build's project version.
std::string VersionText();

// The help: the command line, each option and each exit status, with the lines that
// differ between systems (platform/usagetexts.h).
std::string UsageText();

}  // namespace hv
