/*
 * Turns the driver's arguments into a TCliArgs and builds the version and help texts. Parsing
 * prints nothing: a line that cannot be used comes back with Error set, and the caller picks the
 * output and the status. RunHvSave looks at Help and Version before Error, so "--help --bogus"
 * still shows the help, while "--bogus --help" stops at the first argument and is an error.
 */
#include "cli/cliargs.h"

#include "platform/usagetexts.h"

namespace hv {

TCliArgs ParseCliArgs(int argc, const char* const* argv) {
  TCliArgs args;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnd && arg == "--") {
      // The option tests all need optionsEnd to be false, so what follows is taken as a folder:
      // "-- -old" gives the folder "-old", and a second "--" is itself a FOLDER.
      optionsEnd = true;
    } else if (!optionsEnd && arg == "--compress") {
      args.Compress = true;
    } else if (!optionsEnd && arg == "--restore") {
      args.Restore = true;
    } else if (!optionsEnd && arg == "--keep-compression") {
      args.KeepCompression = true;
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
      // A lone "-" has size 1, so it is not refused here but becomes the FOLDER.
      args.Error = "unknown option '" + arg + "'";
      return args;
    } else if (args.Folder.empty()) {
      // An empty argument leaves Folder empty, so it counts as none given and a later argument may
      // still fill it.
      args.Folder = arg;
    } else {
      args.Error = "only one FOLDER may be given";
      return args;
    }
  }
  // Tested after the loop so that the order of the options does not matter: "--keep-compression
  // --restore" is accepted like the reverse.
  if (args.Restore && args.Compress) args.Error = "--restore and --compress cannot be used together";
  else if (args.KeepCompression && !args.Restore) args.Error = "--keep-compression is an option of --restore";
  else if (!args.Help && !args.Version && args.Folder.empty()) args.Error = "no FOLDER given";
  return args;
}

std::string VersionText() { return std::string("hvsave ") + HV_VERSION + "\n"; }

std::string UsageText() {
  // Starting from a std::string makes each + a concatenation. kUsageVerbosePath continues the
  // --verbose entry in mid-sentence, so the words around it must still fit each system's text.
  return std::string(
             "Usage: hvsave [--compress] [--yes] [--verbose] [--dry-run] FOLDER\n"
             "       hvsave --restore [--keep-compression] [--yes] [--verbose] [--dry-run] FOLDER\n"
             "       hvsave --help | --version\n"
             "Replaces every later copy of a file in FOLDER and its subfolders by a hard link to\n"
             "the first copy (folders named \"Current\" inside FOLDER are left out), then reports\n"
             "the size on disk before and after.\n"
             "  --compress  also compress each file whose content is met first\n"
             "  --yes       do not ask before changing the folder\n"
             "  --verbose   say on standard error why each name left alone was left alone, one\n") +
         kUsageVerbosePath +
         "  --dry-run   walk and compare as a run does, change nothing, and report what the\n"
         "              run would leave (without asking; compression is not estimated);\n"
         "              with --verbose also \"would link: COPY -> FIRST\" for each copy\n"
         "  --restore   give every name in FOLDER that shares its file with another name there a\n"
         "              file of its own with the same bytes, and uncompress compressed files\n"
         "  --keep-compression  with --restore: leave compressed files compressed\n"
         "  --help      show this text\n"
         "  --version   show the program's version\n"
         "  --          end of options (a FOLDER may then begin with \"-\")\n"
         "Exit status:\n"
         "  0  done: the report is on standard output\n" +
         kUsageDriveStatus +
         "  2  the command line cannot be used\n"
         "  3  the question was not answered yes; nothing changed\n"
         "  4  FOLDER does not exist, is not a folder or cannot be read; nothing changed\n"
         "  5  you may not change files in FOLDER; nothing changed\n"
         "  6  the report could not be written to standard output\n"
         "  7  the drive was full: the run or restore stopped early; the report was given\n"
         "  8  --restore: the drive has not the free space the restore needs; nothing changed\n" +
         kUsageStopStatus;
}

}  // namespace hv
