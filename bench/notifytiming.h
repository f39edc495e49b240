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
  // Work the sender does between two notifications (busy, as the worker's work on a
  // file), in microseconds: with 0 the notifications follow each other at once.
  int32_t GapMicroseconds = 0;
};

// How long a run of notifications took: wall clock, and the process's CPU time (user +
// system, every thread) over the same span.
struct TNotifyTiming {
  double Seconds = 0;
  double CpuSeconds = 0;
};

bool ParseNotifyOptions(int argc, char** argv, TNotifyOptions& options);

// Sends options.Count WM_SGPROGRESS notifications to window from the calling thread,
// each waiting for its answer as the worker does, with options.GapMicroseconds of busy
// work before each, and returns the time they took.
TNotifyTiming SendProgress(const hv::TWindowHandle& window, const TNotifyOptions& options);

// One result line: receiver, microseconds per notification (beyond the gap), total for
// the count, the process's CPU time against the wall clock, share of a run.
void PrintNotifyCost(const char* receiver, const TNotifyTiming& timing, const TNotifyOptions& options);

}  // namespace hvbench
