#pragma once
#include <cstdint>

#include "platform/notifywindow.h"

namespace hvbench {

// What a notification-cost run is asked for: how many progress notifications to send
// (one per file of the replacement pass), and optionally the run time of the optimizer on
// a tree of that many files, to state the notifications' share of it.
struct TNotifyOptions {
  int32_t Count = 200000;
  double RunSeconds = 0;
};

bool ParseNotifyOptions(int argc, char** argv, TNotifyOptions& options);

// Sends count WM_SGPROGRESS notifications to window from the calling thread, each waiting
// for its answer as the worker does, and returns the seconds they took.
double SendProgress(const hv::TWindowHandle& window, int32_t count);

// One result line: receiver, microseconds per notification, total for the count, share.
void PrintNotifyCost(const char* receiver, double seconds, const TNotifyOptions& options);

}  // namespace hvbench
