#pragma once

namespace hv {

// Turns SIGINT, SIGTERM and SIGHUP into a request to stop, for a command-line program
// whose run must end between two files rather than wherever the signal finds it. While an
// object lives, those signals only set the request (system calls they interrupt are
// restarted); the earlier handling is restored when it goes out of scope. One object at a
// time, made and destroyed in the main thread; Requested() may be asked from any thread.
class TStopSignals {
public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  bool Requested() const;
  // The first signal received, 0 before one.
  int Signal() const;
};

}  // namespace hv
