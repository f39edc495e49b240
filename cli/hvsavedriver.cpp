#include "cli/hvsavedriver.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "cli/cliargs.h"
#include "engine/programtexts.h"
#include "engine/reportformat.h"
#include "engine/savegameutils.h"
#include "platform/console.h"
#include "platform/notifywindow.h"

namespace hv {

namespace {

bool Confirmed(const TDriverIo& io) {
  io.Err(std::string(kWarningText) + " [y/N] ");
  std::string answer;
  if (!io.ReadLine(answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

}  // namespace

TDriverIo ConsoleIo() {
  TDriverIo io;
  io.Out = WriteOutput;
  io.Err = WriteError;
  io.ReadLine = ReadLine;
  io.ShowProgress = ErrorIsTerminal();
  io.CatchInterrupt = true;
  return io;
}

int RunHvSave(const std::vector<std::string>& args, const TVolumeCheck& volumeSuitable, const TDriverIo& io) {
  std::setlocale(LC_ALL, "");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const TCliArgs cli = ParseCliArgs(static_cast<int>(argv.size()), argv.data());
  if (cli.Help) {
    io.Out(kUsage);
    return 0;
  }
  if (!cli.Error.empty()) {
    io.Err("hvsave: " + cli.Error + "\n" + kUsage);
    return 2;
  }
  if (!IsFolder(cli.Folder)) {
    io.Err("hvsave: '" + cli.Folder + "' is not a folder\n");
    return 2;
  }
  const std::string path = RunPath(cli.Folder);
  auto sopt = std::make_unique<THVSaveGameOpt>(nullptr);
  if (!volumeSuitable(path)) {
    io.Err(std::string(kDriveMessage) + "\n");
    return 1;
  }
  if (!cli.Yes && !Confirmed(io)) return 3;

  std::atomic<bool> interrupted{false};
  if (io.CatchInterrupt) CatchInterrupt(interrupted);
  bool completed = false;
  int lastPercent = -1;
  sopt->OnProgress = [&](TComponent*, int32_t processed, int32_t total) {
    if (!io.ShowProgress || total <= 0) return;
    const int percent = static_cast<int>(100LL * processed / total);
    if (percent == lastPercent && processed != total) return;
    lastPercent = percent;
    char text[64];
    std::snprintf(text, sizeof text, "\r%d of %d files (%d%%)", processed, total, percent);
    io.Err(text);
  };
  sopt->OnCompleted = [&](TComponent*) { completed = true; };
  sopt->Optimize(path, cli.Compress);
  while (!completed && !interrupted.load()) WaitAndProcessMessages(std::chrono::milliseconds(200));
  if (io.ShowProgress && lastPercent >= 0) io.Err("\n");
  if (!completed) {
    // The component stops its worker between two files and waits for it.
    sopt.reset();
    io.Err("hvsave: stopped\n");
    return 130;
  }

  const char separator = DecimalSeparatorFrom(std::localeconv()->decimal_point);
  std::string report;
  for (const std::string& line :
       ReportLines(sopt->OriginalSize, sopt->FinalSize, sopt->TotalFileCount, sopt->DuplicatesReplaced, separator))
    report += line + "\n";
  io.Out(report);
  return 0;
}

}  // namespace hv
