/*
 * Runs the optimizer component and copies what its events tell into plain records. Wire attaches
 * the handlers, Record and RecordPlan start the work, and WaitFor processes messages in the
 * calling thread until a handler has raised the awaited counter, or throws when the time is up.
 * The handlers write through references, so a record has to outlive the component that reports to
 * it.
 */
#include "tests/support/recordingrun.h"

#include <chrono>
#include <stdexcept>

#include "engine/reportformat.h"
#include "engine/savegameutils.h"

namespace hvtest {

namespace {

// count refers to the record's own field, which a handler raises while messages are processed in
// the loop; a copy would stay 0 until the deadline.
void WaitFor(const std::string& what, const int& count, int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (count == 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(what + " did not come in time");
    hv::WaitAndProcessMessages(std::chrono::milliseconds(100));
  }
}

void Wire(hv::THVSaveGameOpt& sopt, TRunRecord& record) {
  sopt.OnProgress = [&record](hv::TComponent*, int32_t processed, int32_t total) {
    record.Progress.emplace_back(processed, total);
  };
  sopt.OnCompleted = [&record](hv::TComponent* sender) {
    // The cast holds because Wire attaches this handler to a THVSaveGameOpt only. The results are
    // copied here, as the component is gone once Record returns.
    auto& opt = *static_cast<hv::THVSaveGameOpt*>(sender);
    ++record.Completions;
    record.OriginalSize = opt.OriginalSize;
    record.FinalSize = opt.FinalSize;
    record.TotalFileCount = opt.TotalFileCount;
    record.DuplicatesReplaced = opt.DuplicatesReplaced;
    record.DriveFull = opt.DriveFull;
    record.Report = hv::RunReportLines(opt, '.');
  };
  sopt.OnFileLeft = [&record](hv::TComponent*, const std::string& left, hv::TLeftReason reason) {
    record.Left.emplace_back(left, reason);
  };
  sopt.OnWouldLink = [&record](hv::TComponent*, const std::string& copy, const std::string& first) {
    record.WouldLink.emplace_back(copy, first);
  };
}

TRunRecord Record(const std::string& path, bool compress, bool dryRun, int timeoutSeconds, int32_t progressSteps = 0) {
  // Declared before sopt and so destroyed after it, as the handlers refer to it.
  TRunRecord record;
  hv::THVSaveGameOpt sopt(nullptr);
  sopt.DryRun = dryRun;
  sopt.ProgressSteps = progressSteps;
  Wire(sopt, record);
  sopt.Optimize(path, compress);
  WaitFor("the run's completion", record.Completions, timeoutSeconds);
  // A notification sent after the completion would be a fault: give it a moment to show.
  hv::WaitAndProcessMessages(std::chrono::milliseconds(20));
  return record;
}

}  // namespace

TPlanRecord RecordPlan(const std::string& path, bool compress, bool apply, int timeoutSeconds,
                       const std::function<void()>& between) {
  TPlanRecord plan;
  hv::THVSaveGameOpt sopt(nullptr);
  sopt.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t total) {
    plan.Progress.emplace_back(processed, total);
  };
  sopt.OnPlanned = [&](hv::TComponent* sender) {
    ++plan.Planned;
    plan.Summary = static_cast<hv::THVSaveGameOpt*>(sender)->PlanSummary();
  };
  // Counts a completion that comes while only a plan was asked for, which the check below turns
  // into an error.
  sopt.OnCompleted = [&](hv::TComponent*) { ++plan.Run.Completions; };
  sopt.Plan(path, compress);
  WaitFor("the plan", plan.Planned, timeoutSeconds);
  if (!sopt.HasPlan()) throw std::runtime_error("no plan is held after OnPlanned");
  if (plan.Run.Completions != 0) throw std::runtime_error("a plan completed as a run");
  if (!apply) return plan;
  if (between) between();
  // Replaces the OnProgress and OnCompleted handlers set above, so the run's progress goes to
  // plan.Run and plan.Progress keeps the plan's alone. Completions is still 0 here, so the wait
  // below really waits for the run.
  Wire(sopt, plan.Run);
  sopt.Optimize(path, compress);
  WaitFor("the run's completion", plan.Run.Completions, timeoutSeconds);
  hv::WaitAndProcessMessages(std::chrono::milliseconds(20));
  return plan;
}

TRunRecord RecordRun(const std::string& path, bool compress, int timeoutSeconds) {
  return Record(path, compress, false, timeoutSeconds);
}

TRunRecord RecordDryRun(const std::string& path, bool compress, int timeoutSeconds) {
  return Record(path, compress, true, timeoutSeconds);
}

TRunRecord RecordRunInSteps(const std::string& path, int32_t progressSteps) {
  return Record(path, false, false, 120, progressSteps);
}

}  // namespace hvtest
