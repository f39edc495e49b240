#pragma once

namespace hv {

// Turns the requests to stop a command-line program into a flag, for a program whose run
// must end between two files rather than wherever the request finds it: SIGINT, SIGTERM
// and SIGHUP on Linux (system calls they interrupt are restarted), Ctrl+C and Ctrl+Break
// on Windows (told as SIGINT), and closing its console (told as SIGTERM; the system ends
// the process once its handler returns, so that handler returns only after the object is
// gone). While an object lives the first request only sets the flag; a second Ctrl+C or
// signal ends the process at once. The earlier handling is restored when it goes out
// of scope. One object at a time, made and destroyed in the main thread; Requested() may
// be asked from any thread.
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
