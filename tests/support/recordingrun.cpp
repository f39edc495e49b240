#include "tests/support/recordingrun.h"

#include <chrono>
#include <stdexcept>

#include "engine/reportformat.h"
#include "engine/savegameutils.h"

namespace hvtest {

namespace {

TRunRecord Record(const std::string& path, bool compress, bool dryRun, int timeoutSeconds, int32_t progressSteps = 0) {
  TRunRecord record;
  hv::THVSaveGameOpt sopt(nullptr);
  sopt.DryRun = dryRun;
  sopt.ProgressSteps = progressSteps;
  sopt.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t total) {
    record.Progress.emplace_back(processed, total);
  };
  sopt.OnCompleted = [&](hv::TComponent* sender) {
    auto& opt = *static_cast<hv::THVSaveGameOpt*>(sender);
    ++record.Completions;
    record.OriginalSize = opt.OriginalSize;
    record.FinalSize = opt.FinalSize;
    record.TotalFileCount = opt.TotalFileCount;
    record.DuplicatesReplaced = opt.DuplicatesReplaced;
    record.DriveFull = opt.DriveFull;
    record.Report = hv::RunReportLines(opt, '.');
  };
  sopt.OnFileLeft = [&](hv::TComponent*, const std::string& left, hv::TLeftReason reason) {
    record.Left.emplace_back(left, reason);
  };
  sopt.OnWouldLink = [&](hv::TComponent*, const std::string& copy, const std::string& first) {
    record.WouldLink.emplace_back(copy, first);
  };
  sopt.Optimize(path, compress);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (record.Completions == 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the run did not complete in time");
    hv::WaitAndProcessMessages(std::chrono::milliseconds(100));
  }
  // A notification sent after the completion would be a fault: give it a moment to show.
  hv::WaitAndProcessMessages(std::chrono::milliseconds(20));
  return record;
}

}  // namespace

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
