/*
 * Carries out --restore: checks the folder, measures it, plans the steps, compares the space they
 * need with the free space, asks, applies the plan and measures again for the report. RunRestore
 * keeps this order, so that a refusal or a "no" returns before ApplyRestore. TRestoreWiring is the
 * observer handed to both the planning and the restore, and its Stop flag is how a signal reaches
 * the work.
 */
#include "cli/restoredriver.h"

#include <cstdio>
#include <optional>

#include "cli/escapedpath.h"
#include "engine/measurepass.h"
#include "engine/programtexts.h"
#include "engine/reportformat.h"
#include "engine/restorepass.h"
#include "engine/restorereport.h"
#include "engine/runcheck.h"
#include "platform/console.h"
#include "platform/handles.h"
#include "platform/numberseparators.h"
#include "platform/stopsignals.h"

namespace hv {

namespace {

// The restore's notes as the driver shows them: progress on Err, the names left alone
// when verbose; and the stop request, turned into the flag the restore checks between
// two files.
class TRestoreWiring : public TReplaceObserver {
public:
  TRestoreWiring(const TDriverIo& io, bool verbose) : FIo(io), FVerbose(verbose) {}

  // Set only by FileProcessed. Signals stays empty until the restore is about to begin, so the
  // first measurement and the planning run with Stop false.
  std::atomic<bool> Stop{false};
  std::optional<TStopSignals> Signals;
  // Zero until the plan is ready, which keeps FileProcessed from drawing progress or dividing by
  // zero.
  int32_t Total = 0;

  void DuplicateReplaced() override {}
  void FileProcessed(int32_t processed) override {
    // Comes before the progress test, so that a stop request works also when no progress is shown.
    if (Signals && Signals->Requested()) Stop = true;
    if (!FIo.ShowProgress || Total <= 0) return;
    // 100LL widens the product: 30,000,000 steps times 100 would not fit in an int32_t.
    const int percent = static_cast<int>(100LL * processed / Total);
    // Draws once for each whole percent: with Total 1000, steps 10 to 19 all give 1, and after the
    // first the others are skipped unless ClearProgress ran between. The last step is drawn in any
    // case.
    if (percent == FLastPercent && processed != Total) return;
    FLastPercent = percent;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "\r%d of %d steps (%d%%)", processed, Total, percent);
    // The count includes the leading "\r", which takes no column: "\r5 of 10 steps (50%)" gives
    // 20, and 19 blanks wipe it.
    FLastLength = length > 1 ? static_cast<size_t>(length) - 1 : 0;
    FIo.Err(text);
  }
  void FileLeft(const std::string& path, TLeftReason reason) override {
    if (!FVerbose) return;
    ClearProgress();
    FIo.Err(LeftLine(path, reason));
  }
  void EndProgress() {
    if (FIo.ShowProgress && FLastPercent >= 0) FIo.Err("\n");
    FLastPercent = -1;
  }

private:
  void ClearProgress() {
    if (FIo.ShowProgress && FLastPercent >= 0)
      FIo.Err(FIo.LineControls ? std::string("\r\033[K") : "\r" + std::string(FLastLength, ' ') + "\r");
    // No percent equals -1, so the next FileProcessed draws the line again.
    FLastPercent = -1;
  }

  const TDriverIo& FIo;
  bool FVerbose;
  int FLastPercent = -1;
  size_t FLastLength = 0;
};

// Only four spellings count as yes; an empty line, another answer or the end of the input means
// no.
bool Confirmed(const TDriverIo& io, const std::string& folder, const std::string& warning) {
  io.Err("Folder: '" + EscapedPath(folder) + "'\n" + warning + " [y/N] ");
  std::string answer;
  const bool answered = io.ReadLine(answer);
  if (!io.InputIsTerminal || !answered) io.Err("\n");
  return answered && (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes");
}

// The last text on Out: true when all of it arrived.
bool WriteLast(const TDriverIo& io, const std::string& text) {
  io.Out(text);
  int error = 0;
  if (!io.FinishOutput || io.FinishOutput(error)) return true;
  io.Err("hvsave: the report could not be written to standard output: " +
         (error != 0 ? SystemErrorText(error) : std::string("write error")) + "\n");
  return false;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What a dry run tells with --verbose: each step it would take.
void SayPlan(const TDriverIo& io, const TRestorePlan& plan) {
  for (const TRestoreStep& step : plan.Steps)
    io.Err(std::string(step.Kind == TRestoreStep::TKind::Split ? "would give a file of its own: " : "would uncompress: ") +
           EscapedPath(plan.Folders.PathOf(step.Folder) + step.Name) + "\n");
}

}  // namespace

int RunRestore(const TCliArgs& cli, const std::string& folder, const TVolumeCheck& volumeCheck, const TDriverIo& io) {
  const TRunCheck check = CheckRun(folder, {false, cli.DryRun}, volumeCheck);
  if (!check.MayRun()) {
    io.Err(DriverRefusalText(check, EscapedPath(folder)));
    return check.ExitStatus;
  }
  for (const std::string& note : check.Notes) io.Err(note + "\n");
  const char separator = DecimalSeparatorFrom(UserNumberSeparators().Decimal);
  RaiseOpenFileLimit();
  // Opened once: the measurements, the plan and the restore all walk this folder.
  const TChosenFolder chosen = OpenChosenFolder(RunPath(folder));
  TRestoreWiring wiring(io, cli.Verbose);
  TRestoreReport report;
  // Has to be taken before ApplyRestore changes the folder, as the report's size before.
  report.OriginalSize = MeasureSizeOnDisk(chosen, report.TotalFileCount, wiring.Stop);
  const TRestoreOptions options{cli.KeepCompression};
  TRestorePlan plan(wiring);
  PlanRestore(chosen, options, wiring, wiring.Stop, plan);
  const TRestoreSpace space = CheckRestoreSpace(chosen, plan);
  if (cli.DryRun) {
    if (cli.Verbose) SayPlan(io, plan);
    // A dry run changes nothing to measure, so the final size is computed: the present size plus
    // the bytes the plan needs.
    report.FinalSize = report.OriginalSize + plan.BytesNeeded;
    report.NamesSplit = plan.Splits;
    report.Uncompressed = plan.Uncompress;
    std::vector<std::string> lines = RestoreReportLines(report, separator);
    if (space.Free) lines.push_back(RestoreSpaceText(space.Needed, *space.Free, separator));
    if (!WriteLast(io, Lines(lines))) return kExitReport;
    return space.Fits() ? kExitDone : kExitNoSpace;
  }
  if (!space.Fits()) {
    // Reading *space.Free relies on Fits() being true whenever Free is empty.
    io.Err("hvsave: " + RestoreSpaceText(space.Needed, *space.Free, separator) + " Nothing was changed.\n");
    return kExitNoSpace;
  }
  const std::string warning = RestoreWarningText(plan.Splits, plan.Uncompress, space.Needed, space.Free,
                                                 cli.KeepCompression, separator);
  if (!cli.Yes && !Confirmed(io, folder, warning)) return kExitNotConfirmed;
  // From here on a stop request ends the restore between two files.
  if (io.CatchStopSignals) wiring.Signals.emplace();
  wiring.Total = static_cast<int32_t>(plan.Steps.size());
  const TRestoreOutcome outcome = ApplyRestore(plan, options, wiring, wiring.Stop);
  wiring.EndProgress();
  if (outcome.Stopped) {
    io.Err("hvsave: interrupted; the restore stops between two files and gives no report\n");
    // SIGINT, signal 2, gives 130.
    return 128 + (wiring.Signals ? wiring.Signals->Signal() : 0);
  }
  // A flag of its own, never set: wiring.Stop may have been raised during the last step, and the
  // final size has to cover the whole folder.
  const std::atomic<bool> measureStop{false};
  int32_t after = 0;
  report.FinalSize = MeasureSizeOnDisk(chosen, after, measureStop);
  report.NamesSplit = outcome.NamesSplit;
  report.Uncompressed = outcome.Uncompressed;
  report.DriveFull = outcome.DriveFull;
  if (outcome.DriveFull)
    io.Err("hvsave: the drive is full: the restore stopped early, the names after that point were not restored\n");
  // A lost report outranks a full drive: with both, the status is kExitReport.
  if (!WriteLast(io, Lines(RestoreReportLines(report, separator)))) return kExitReport;
  return outcome.DriveFull ? kExitDriveFull : kExitDone;
}

}  // namespace hv
