#include "cli/cliargs.h"

namespace hv {

TCliArgs ParseCliArgs(int argc, const char* const* argv) {
  TCliArgs args;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && arg == "--compress") {
      args.Compress = true;
    } else if (!optionsEnd && arg == "--yes") {
      args.Yes = true;
    } else if (!optionsEnd && arg == "--verbose") {
      args.Verbose = true;
    } else if (!optionsEnd && arg == "--dry-run") {
      args.DryRun = true;
    } else if (!optionsEnd && (arg == "--help" || arg == "-h")) {
      args.Help = true;
    } else if (!optionsEnd && arg == "--version") {
      args.Version = true;
    } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      args.Error = "unknown option '" + arg + "'";
      return args;
    } else if (args.Folder.empty()) {
      args.Folder = arg;
    } else {
      args.Error = "only one FOLDER may be given";
      return args;
    }
  }
  if (!args.Help && !args.Version && args.Folder.empty()) args.Error = "no FOLDER given";
  return args;
}

std::string VersionText() { return std::string("hvsave ") + HV_VERSION + "\n"; }

}  // namespace hv
