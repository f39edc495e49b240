/*
 * Times a run of synchronous progress notifications and prints the cost of one. ParseNotifyOptions
 * fills the options, SendProgress sends and measures on the calling thread, and PrintNotifyCost
 * subtracts the requested gaps from the wall time. Options must pass the parse first, because the
 * printing divides by Count.
 */
#include "bench/notifytiming.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/savegameutils.h"

namespace hvbench {

bool ParseNotifyOptions(int argc, char** argv, TNotifyOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--count" && i + 1 < argc) options.Count = std::atoi(argv[++i]);
    else if (arg == "--run-seconds" && i + 1 < argc) options.RunSeconds = std::atof(argv[++i]);
    else if (arg == "--gap-us" && i + 1 < argc) options.GapMicroseconds = std::atoi(argv[++i]);
    else return false;
  }
  // Text that is not a number reads as 0, so --count abc is refused while --gap-us abc means no
  // gap.
  return options.Count > 0 && options.GapMicroseconds >= 0;
}

namespace {

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Spins instead of sleeping, so the gap counts as CPU time of the process.
void BusyFor(std::chrono::microseconds gap) {
  const auto until = std::chrono::steady_clock::now() + gap;
  while (std::chrono::steady_clock::now() < until) {
  }
}

}  // namespace

TNotifyTiming SendProgress(const hv::TWindowHandle& window, const TNotifyOptions& options) {
  const std::chrono::microseconds gap(options.GapMicroseconds);
  const double cpuStart = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  // Counts from 1 so that the last notification reports Count of Count.
  for (int32_t i = 1; i <= options.Count; ++i) {
    if (gap.count() > 0) BusyFor(gap);
    hv::SendMessage(window, hv::WM_SGPROGRESS, static_cast<uintptr_t>(i), options.Count);
  }
  TNotifyTiming timing;
  timing.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.CpuSeconds = ProcessCpuSeconds() - cpuStart;
  return timing;
}

void PrintNotifyCost(const char* receiver, const TNotifyTiming& timing, const TNotifyOptions& options) {
  // The cost of the notifications alone: the gaps' own time taken out.
  const double seconds = timing.Seconds - 1e-6 * options.GapMicroseconds * options.Count;
  // With 200000 notifications, a 10 us gap and 3 s of wall time, 1 s remains, or 5 us each;
  // cpu/wall still includes the gaps.
  std::printf("%-28s %8.2f us/notification  %7.3f s for %d  cpu/wall %.2f", receiver, 1e6 * seconds / options.Count,
              seconds, options.Count, timing.Seconds > 0 ? timing.CpuSeconds / timing.Seconds : 0.0);
  if (options.GapMicroseconds > 0) std::printf("  (gap %d us)", options.GapMicroseconds);
  if (options.RunSeconds > 0) std::printf("  share of a %.3f s run: %.1f%%", options.RunSeconds,
                                          100.0 * seconds / options.RunSeconds);
  std::printf("\n");
}

}  // namespace hvbench
