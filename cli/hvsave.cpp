// hvsave: the optimizer from a terminal, with the window's checks, question and report.
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/cliargs.h"
#include "engine/programtexts.h"
#include "engine/reportformat.h"
#include "engine/savegameutils.h"

namespace {


bool Confirmed() {
  std::cerr << hv::kWarningText << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const hv::TCliArgs args = hv::ParseCliArgs(argc, argv);
  if (args.Help) {
    std::cout << hv::kUsage;
    return 0;
  }
  if (!args.Error.empty()) {
    std::cerr << "hvsave: " << args.Error << "\n" << hv::kUsage;
    return 2;
  }
  struct stat st;
  if (::stat(args.Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::cerr << "hvsave: '" << args.Folder << "' is not a folder\n";
    return 2;
  }
  const std::string path = hv::RunPath(args.Folder);
  hv::THVSaveGameOpt sopt(nullptr);
  if (!sopt.CheckDrive(path)) {
    std::cerr << hv::kDriveMessage << "\n";
    return 1;
  }
  if (!args.Yes && !Confirmed()) return 3;

  const bool showProgress = ::isatty(STDERR_FILENO) != 0;
  bool completed = false;
  int lastPercent = -1;
  sopt.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t total) {
    if (!showProgress || total <= 0) return;
    const int percent = static_cast<int>(100LL * processed / total);
    if (percent == lastPercent && processed != total) return;
    lastPercent = percent;
    std::fprintf(stderr, "\r%d of %d files (%d%%)", processed, total, percent);
  };
  sopt.OnCompleted = [&](hv::TComponent*) { completed = true; };
  sopt.Optimize(path, args.Compress);
  while (!completed) hv::WaitAndProcessMessages(std::chrono::milliseconds(200));
  if (showProgress && lastPercent >= 0) std::fputs("\n", stderr);

  const char separator = hv::DecimalSeparatorFrom(std::localeconv()->decimal_point);
  for (const std::string& line :
       hv::ReportLines(sopt.OriginalSize, sopt.FinalSize, sopt.TotalFileCount, sopt.DuplicatesReplaced, separator))
    std::cout << line << "\n";
  return 0;
}
