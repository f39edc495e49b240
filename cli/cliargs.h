#pragma once
#include <string>

namespace hv {

// The driver's command line: hvsave [--compress] [--yes] FOLDER
struct TCliArgs {
  bool Compress = false;
  bool Yes = false;
  bool Help = false;
  std::string Folder;  // as given
  std::string Error;   // set when the line cannot be used
};

TCliArgs ParseCliArgs(int argc, const char* const* argv);

constexpr const char* kUsage =
    "Usage: hvsave [--compress] [--yes] FOLDER\n"
    "Replaces every later copy of a file in FOLDER and its subfolders by a hard link to\n"
    "the first copy (folders named \"Current\" are left out), then reports the size on\n"
    "disk before and after.\n"
    "  --compress  also compress each file whose content is met first\n"
    "  --yes       do not ask before changing the folder\n"
    "  --help      show this text\n";

}  // namespace hv
