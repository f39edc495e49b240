#include "bench/notifytiming.h"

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
    else return false;
  }
  return options.Count > 0;
}

double SendProgress(const hv::TWindowHandle& window, int32_t count) {
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 1; i <= count; ++i) hv::SendMessage(window, hv::WM_SGPROGRESS, static_cast<uintptr_t>(i), count);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintNotifyCost(const char* receiver, double seconds, const TNotifyOptions& options) {
  std::printf("%-28s %8.2f us/notification  %7.3f s for %d", receiver, 1e6 * seconds / options.Count, seconds,
              options.Count);
  if (options.RunSeconds > 0) std::printf("  share of a %.3f s run: %.1f%%", options.RunSeconds,
                                          100.0 * seconds / options.RunSeconds);
  std::printf("\n");
}

}  // namespace hvbench
