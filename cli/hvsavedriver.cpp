#include "cli/hvsavedriver.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cli/cliargs.h"
#include "cli/escapedpath.h"
#include "cli/restoredriver.h"
#include "engine/previewtext.h"
#include "engine/programtexts.h"
#include "engine/reportformat.h"
#include "engine/runcheck.h"
#include "engine/savegameutils.h"
#include "platform/console.h"
#include "platform/folderaccess.h"
#include "platform/notifywindow.h"
#include "platform/numberseparators.h"
#include "platform/pathrules.h"
#include "platform/stdstreams.h"
#include "platform/stopsignals.h"

namespace hv {

namespace {

// Writes the last text to Out and makes sure it arrived: true, or false with the system's
// error number (0 when it gave none).
bool WriteLastOutput(const TDriverIo& io, const std::string& text, int& error) {
  error = 0;
  io.Out(text);
  return !io.FinishOutput || io.FinishOutput(error);
}

void SayOutputLost(const TDriverIo& io, const std::string& what, int error) {
  io.Err("hvsave: " + what + " could not be written to standard output: " +
         (error != 0 ? SystemErrorText(error) : std::string("write error")) + "\n");
}

// A FOLDER holding a quotation mark, where no name may hold one: the command line was split
// otherwise than typed. On Windows a backslash before a quote keeps the quote, so
// "D:\My Saves\" arrives as D:\My Saves" (with any later arguments joined to it). Empty
// for any other FOLDER.
std::string QuotedFolderError(const std::string& folder) {
  if (kNamesHoldQuotes) return "";
  const size_t quote = folder.find('"');
  if (quote == std::string::npos) return "";
  std::string meant = folder.substr(0, quote);
  while (!meant.empty() && IsPathSeparator(meant.back())) meant.pop_back();
  return "FOLDER '" + EscapedPath(folder) +
         "' holds a quotation mark: a backslash just before a closing quote keeps the quote in the "
         "argument; double that backslash, as in \"" + EscapedPath(meant) + "\\\\\"";
}

// The user's separators for the preview's and the report's numbers, as the window's.
TNumberSeparators LocaleSeparators() {
  const TUserNumberSeparators user = UserNumberSeparators();
  return TNumberSeparators{user.Thousands, DecimalSeparatorFrom(user.Decimal)};
}

// The question names the folder it is asked for and what the plan will do, as the
// window's warning does.
bool Confirmed(const TDriverIo& io, const std::string& folder, const std::string& preview) {
  io.Err("Folder: '" + EscapedPath(folder) + "'\n" + preview + "\n" + kWarningText + " [y/N] ");
  std::string answer;
  const bool answered = io.ReadLine(answer);
  // A terminal echoes the Enter that ends the answer; a piped answer is not echoed, so the
  // prompt's line is ended here, before anything else is written after it.
  if (!io.InputIsTerminal || !answered) io.Err("\n");
  if (!answered) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// What a run tells as it goes, and what it leaves to be told after it.
struct TRunWiring {
  bool Completed = false;
  bool Planned = false;
  // Names the plan left alone, told once the question is answered; before it, only when
  // nothing is asked.
  bool HoldLeft = false;
  std::vector<std::string> HeldLeft;
  int LastPercent = -1;
  size_t LastLength = 0;      // of the progress line drawn last
  bool AccessDenied = false;  // a name was left alone with access refused
};

// The run's checks, said on Err: the refusal, or the notes the run goes on with.
TRunCheck CheckAndSay(const TDriverIo& io, const std::string& folder, const TCliArgs& cli, const TVolumeCheck& volumeCheck) {
  const TRunCheck check = CheckRun(folder, {cli.Compress, cli.DryRun}, volumeCheck);
  if (!check.MayRun()) io.Err(DriverRefusalText(check, EscapedPath(folder)));
  for (const std::string& note : check.Notes) io.Err(note + "\n");
  return check;
}

// The component's events as the driver shows them: progress on Err, the names left alone
// and the links a dry run would make when verbose.
void WireRun(THVSaveGameOpt& sopt, const TDriverIo& io, const TCliArgs& cli, TRunWiring& wiring) {
  sopt.OnProgress = [&io, &wiring](TComponent*, int32_t processed, int32_t total) {
    if (!io.ShowProgress || total <= 0) return;
    const int percent = static_cast<int>(100LL * processed / total);
    if (percent == wiring.LastPercent && processed != total) return;
    wiring.LastPercent = percent;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "\r%d of %d files (%d%%)", processed, total, percent);
    wiring.LastLength = length > 1 ? static_cast<size_t>(length) - 1 : 0;
    io.Err(text);
  };
  // The progress line is cleared before a line of its own and drawn again at the next file:
  // by the terminal's erase-line control, or, where Err does not take it, written over.
  const auto clearProgress = [&io, &wiring] {
    if (io.ShowProgress && wiring.LastPercent >= 0)
      io.Err(io.LineControls ? std::string("\r\033[K") : "\r" + std::string(wiring.LastLength, ' ') + "\r");
    wiring.LastPercent = -1;
  };
  // Access refused to a name of a folder the checks found changeable: said once, after the
  // run, where the system may guard folders on its own.
  const bool verbose = cli.Verbose;
  sopt.OnFileLeft = [&io, &wiring, verbose, clearProgress](TComponent*, const std::string& leftPath, TLeftReason reason) {
    wiring.AccessDenied = wiring.AccessDenied || reason == TLeftReason::AccessDenied;
    if (!verbose) return;
    if (wiring.HoldLeft) {
      wiring.HeldLeft.push_back(LeftLine(leftPath, reason));
      return;
    }
    clearProgress();
    io.Err(LeftLine(leftPath, reason));
  };
  // What a dry run would link; a plan made before the question tells it in its line.
  if (verbose && cli.DryRun) {
    sopt.OnWouldLink = [&io, clearProgress](TComponent*, const std::string& copy, const std::string& first) {
      clearProgress();
      io.Err(WouldLinkLine(copy, first));
    };
  }
  // The progress line moves in whole percents.
  sopt.ProgressSteps = 100;
  sopt.OnCompleted = [&wiring](TComponent*) { wiring.Completed = true; };
  sopt.OnPlanned = [&wiring](TComponent*) { wiring.Planned = true; };
}

// What Run starts: a plan only, or the run (which applies a plan held for the folder).
enum class TRunStage { Plan, Optimize };

// Runs the optimizer's stage with a message loop on this thread until it completes (or
// the plan is made) or a stop is requested: kExitDone when it completed, else the stop's
// status (the run then gives no report).
int Run(std::unique_ptr<THVSaveGameOpt>& sopt, const TDriverIo& io, const std::string& path, bool compress,
        TRunWiring& wiring, TRunStage stage) {
  // From here on a stop request ends the run between two files, as closing the window
  // does, so that it leaves no half-made replacement behind. (Before, it ends the question.)
  std::optional<TStopSignals> stop;
  if (io.CatchStopSignals) stop.emplace();
  const auto stopRequested = [&] { return stop && stop->Requested(); };
  bool& done = stage == TRunStage::Plan ? wiring.Planned : wiring.Completed;
  done = false;
  wiring.LastPercent = -1;
  if (stage == TRunStage::Plan)
    sopt->Plan(path, compress);
  else
    sopt->Optimize(path, compress);
  while (!done && !stopRequested()) WaitAndProcessMessages(std::chrono::milliseconds(100));
  if (io.ShowProgress && wiring.LastPercent >= 0) io.Err("\n");
  if (wiring.Completed && wiring.AccessDenied && SystemGuardsFolders()) io.Err(std::string(kGuardedFolderNote) + "\n");
  if (done) return kExitDone;
  io.Err("hvsave: interrupted; the run stops between two files and gives no report\n");
  const int status = 128 + stop->Signal();
  // The component stops its worker between two files and waits for it; a second request
  // meanwhile ends the process at once.
  sopt.reset();
  return status;
}

// The six report lines on Out, after what stopped the run early on Err.
int Report(const THVSaveGameOpt& sopt, const TDriverIo& io) {
  const char separator = LocaleSeparators().Decimal;
  std::string report;
  for (const std::string& line : RunReportLines(sopt, separator)) report += line + "\n";
  if (sopt.DriveFull)
    io.Err("hvsave: the drive is full: the run stopped early, the copies after that point were not replaced\n");
  int error = 0;
  if (!WriteLastOutput(io, report, error)) {
    SayOutputLost(io, "the folder was processed, but its report", error);
    return kExitReport;
  }
  return sopt.DriveFull ? kExitDriveFull : kExitDone;
}

}  // namespace

TDriverIo ConsoleIo() {
  const TStdStreams streams = SecureStandardStreams();
  TDriverIo io;
  io.Out = WriteOutput;
  io.Err = WriteError;
  io.ReadLine = ReadLine;
  io.FinishOutput = FinishOutput;
  io.OutputClosed = streams.OutputClosed;
  io.InputIsTerminal = IsTerminal(0);
  io.ShowProgress = IsTerminal(2);
  io.LineControls = streams.ErrorTakesLineControls;
  io.CatchStopSignals = true;
  return io;
}

int RunHvSave(const std::vector<std::string>& args, const TVolumeCheck& volumeCheck, const TDriverIo& io) {
  std::setlocale(LC_ALL, "");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const TCliArgs cli = ParseCliArgs(static_cast<int>(argv.size()), argv.data());
  if (cli.Help || cli.Version) {
    const std::string what = cli.Help ? "the help" : "the version";
    int error = ClosedStreamError();
    if (io.OutputClosed || !WriteLastOutput(io, cli.Help ? UsageText() : VersionText(), error)) {
      SayOutputLost(io, what, error);
      return kExitReport;
    }
    return kExitDone;
  }
  if (!cli.Error.empty()) {
    io.Err("hvsave: " + cli.Error + "\n" + UsageText());
    return kExitUsage;
  }
  if (const std::string quoted = QuotedFolderError(cli.Folder); !quoted.empty()) {
    io.Err("hvsave: " + quoted + "\n");
    return kExitUsage;
  }
  if (io.OutputClosed) {
    // Nothing is changed when the report could only be lost.
    SayOutputLost(io, "the report", ClosedStreamError());
    return kExitReport;
  }
  // The folder typed, resolved once: the checks, the question and the run all take this
  // one path, whatever the current folder or drive meant to the system at each call.
  const std::string folder = FullFolderPath(cli.Folder);
  if (cli.Restore) return RunRestore(cli, folder, volumeCheck, io);
  if (const TRunCheck check = CheckAndSay(io, folder, cli, volumeCheck); !check.MayRun()) return check.ExitStatus;
  auto sopt = std::make_unique<THVSaveGameOpt>(nullptr);
  TRunWiring wiring;
  WireRun(*sopt, io, cli, wiring);
  const std::string path = RunPath(folder);
  // A dry run is a plan, printed: it changes nothing, so there is nothing to confirm.
  if (cli.DryRun) {
    if (const int stopped = Run(sopt, io, path, cli.Compress, wiring, TRunStage::Plan); stopped != kExitDone)
      return stopped;
    return Report(*sopt, io);
  }
  // Asked, the question tells what the plan found; "yes" applies that plan.
  if (!cli.Yes) {
    wiring.HoldLeft = true;
    if (const int stopped = Run(sopt, io, path, cli.Compress, wiring, TRunStage::Plan); stopped != kExitDone)
      return stopped;
    if (!Confirmed(io, folder, PreviewLine(sopt->PlanSummary(), cli.Compress, LocaleSeparators())))
      return kExitNotConfirmed;
    wiring.HoldLeft = false;
    for (const std::string& line : wiring.HeldLeft) io.Err(line);
    wiring.HeldLeft.clear();
  }
  if (const int stopped = Run(sopt, io, path, cli.Compress, wiring, TRunStage::Optimize); stopped != kExitDone)
    return stopped;
  return Report(*sopt, io);
}

}  // namespace hv
