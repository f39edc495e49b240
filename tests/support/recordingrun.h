#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/leftreason.h"
#include "engine/plansummary.h"

namespace hvtest {

// What one run of the optimizer component told its events, and its results.
struct TRunRecord {
  std::vector<std::pair<int32_t, int32_t>> Progress;  // (FilesProcessed, TotalFiles)
  int Completions = 0;
  int64_t OriginalSize = 0;
  int64_t FinalSize = 0;
  int32_t TotalFileCount = 0;
  int32_t DuplicatesReplaced = 0;
  bool DriveFull = false;
  std::vector<std::string> Report;  // the whole report, as the window shows it ("." as separator)
  std::vector<std::pair<std::string, hv::TLeftReason>> Left;  // (full path, reason), in order
  std::vector<std::pair<std::string, std::string>> WouldLink;  // a dry run's (copy, first), in order
};

// What THVSaveGameOpt::Plan told, up to OnPlanned, and the run that applied it.
struct TPlanRecord {
  int Planned = 0;
  hv::TPlanSummary Summary;
  std::vector<std::pair<int32_t, int32_t>> Progress;  // the plan's
  TRunRecord Run;                                     // of Optimize right after, when asked
};

// Runs THVSaveGameOpt::Plan on path, then, with apply, calls between and Optimize on the
// same path and options in the same component, dispatching the notifications in the
// calling thread.
TPlanRecord RecordPlan(const std::string& path, bool compress, bool apply, int timeoutSeconds = 120,
                       const std::function<void()>& between = {});

// Runs THVSaveGameOpt::Optimize on path in a worker, dispatching its notifications in the
// calling thread until OnCompleted (or the time limit, which fails the run).
TRunRecord RecordRun(const std::string& path, bool compress = false, int timeoutSeconds = 120);
// The same with THVSaveGameOpt::DryRun set.
TRunRecord RecordDryRun(const std::string& path, bool compress = false, int timeoutSeconds = 120);
// The same with THVSaveGameOpt::ProgressSteps set.
TRunRecord RecordRunInSteps(const std::string& path, int32_t progressSteps);

}  // namespace hvtest
