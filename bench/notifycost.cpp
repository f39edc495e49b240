// notifycost: what the replacement pass's synchronous progress notification costs per
// file, with the notification layer's own loop as the receiver (as the command-line
// driver runs it), and for comparison from the window's own thread (a direct call).
//
// The worker sends to the optimizer component's window; the handler does what the
// window's progress handler does with the numbers (stores them).
//
// Usage: notifycost [--count N] [--run-seconds T] [--gap-us G]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/notifytiming.h"
#include "engine/savegameutils.h"

int main(int argc, char** argv) {
  hvbench::TNotifyOptions options;
  if (!hvbench::ParseNotifyOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: notifycost [--count N] [--run-seconds T] [--gap-us G]\n");
    return 2;
  }
  hv::THVSaveGameOpt sopt(nullptr);
  int32_t position = 0, maximum = 0;
  sopt.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t total) {
    maximum = total;
    position = processed;
  };

  hvbench::PrintNotifyCost("same thread (direct call)", hvbench::SendProgress(sopt.WindowHandle(), options),
                           options);

  std::atomic<bool> done{false};
  hvbench::TNotifyTiming timing;
  std::thread worker([&] {
    timing = hvbench::SendProgress(sopt.WindowHandle(), options);
    done = true;
  });
  while (!done) hv::WaitAndProcessMessages(std::chrono::milliseconds(200));
  worker.join();
  hvbench::PrintNotifyCost("worker -> layer loop", timing, options);
  return position == options.Count && maximum == options.Count ? 0 : 1;
}
