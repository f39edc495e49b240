// planapply: the stages of one run of the optimizer over FOLDER, each timed on its own,
// with the bytes the process read by the end of each, in the order THVSaveGameBase runs
// them when a plan is made and then applied (the window's flow, and hvsave answered "y"):
//   measure  the measuring pass before the plan (MeasureTree)
//   plan     walk, candidates by size, comparison (PlanReplacements); changes nothing
//   apply    the planned links, each re-checked (OptimizeFolder with the plan); reads no
//            file that did not change since the plan
//   final    the last measuring pass (MeasureSizeOnDisk)
// With --at-once the plan and its application are one stage (PlanAndApply, as
// hvsave --yes runs it), printed as "plan" with "apply" 0.
//
// A plan of more copies than it holds (TReplacePlan::kHeldLinkBytes) is made again as it
// is applied, as THVSaveGameOpt::Optimize does: "complete 0", and "apply" is then the
// measuring pass and PlanAndApply.
//
// Prints one line: "planapply TOTAL measure S plan S apply S final S links N shared N
// files N complete 0|1 rchar_measure B rchar_plan B rchar_apply B rchar_final B", where each rchar is
// what /proc/self/io's rchar grew by during that stage (every byte read through read()
// and its kin, from the cache or the disk, the folder listings left out: getdents64
// does not count there).
//
// Usage: planapply [--at-once] [--compress] FOLDER
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "engine/measurepass.h"
#include "engine/replacepass.h"
#include "engine/treewalk.h"
#include "platform/handles.h"

namespace {

// The bytes this process has read so far, or -1 where /proc does not tell.
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

class TSilentObserver : public hv::TReplaceObserver {
public:
  void DuplicateReplaced() override {}
  void FileProcessed(int32_t) override {}
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  bool atOnce = false, compress = false;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "--at-once") == 0)
      atOnce = true;
    else if (std::strcmp(argv[arg], "--compress") == 0)
      compress = true;
    else
      break;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: planapply [--at-once] [--compress] FOLDER\n");
    return 2;
  }
  std::string path = argv[arg];
  if (path.empty() || path.back() != '/') path += '/';
  hv::RaiseOpenFileLimit();
  const std::atomic<bool> stop{false};
  TSilentObserver observer;
  hv::TReplaceOptions options;
  options.Compress = compress;
  options.Stop = &stop;

  const auto start = std::chrono::steady_clock::now();
  const hv::TChosenFolder folder = hv::OpenChosenFolder(path);
  if (!folder.Handle->Valid()) {
    std::fprintf(stderr, "planapply: cannot open %s\n", path.c_str());
    return 1;
  }
  int64_t rchar = BytesRead();
  const auto stage = [&](double& seconds, int64_t& read, auto&& body) {
    const auto t = std::chrono::steady_clock::now();
    body();
    seconds = SecondsSince(t);
    const int64_t now = BytesRead();
    read = now - rchar;
    rchar = now;
  };

  double measureS = 0, planS = 0, applyS = 0, finalS = 0;
  int64_t measureB = 0, planB = 0, applyB = 0, finalB = 0;
  hv::TMeasured measured;
  stage(measureS, measureB, [&] { measured = hv::MeasureTree(folder, stop); });
  int32_t files = measured.Files;
  hv::TReplaceOutcome outcome;
  bool complete = true;
  if (atOnce) {
    stage(planS, planB, [&] { outcome = hv::PlanAndApply(folder, std::move(measured), options, observer); });
  } else {
    std::optional<hv::TReplacePlan> plan;
    stage(planS, planB, [&] { plan.emplace(hv::PlanReplacements(folder, std::move(measured), options, observer)); });
    complete = plan->Complete();
    if (complete) {
      stage(applyS, applyB, [&] { outcome = hv::OptimizeFolder(std::move(*plan), options, observer); });
    } else {
      // A plan of more copies than it holds is made again as it is applied, as the
      // driver and the windows do.
      plan.reset();
      stage(applyS, applyB, [&] {
        outcome = hv::PlanAndApply(folder, hv::MeasureTree(folder, stop), options, observer);
      });
    }
  }
  int32_t finalFiles = 0;
  stage(finalS, finalB, [&] { hv::MeasureSizeOnDisk(folder, finalFiles, stop); });
  std::printf("planapply %.3f measure %.3f plan %.3f apply %.3f final %.3f links %d shared %lld files %d "
              "complete %d rchar_measure %lld rchar_plan %lld rchar_apply %lld rchar_final %lld\n",
              SecondsSince(start), measureS, planS, applyS, finalS, outcome.Linked,
              static_cast<long long>(outcome.AlreadyShared), files, complete ? 1 : 0, static_cast<long long>(measureB),
              static_cast<long long>(planB), static_cast<long long>(applyB), static_cast<long long>(finalB));
  return 0;
}
