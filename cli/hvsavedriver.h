#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/runcheck.h"

namespace hv {

// Where the driver writes and reads: the console by default (ConsoleIo); a test may take
// the text instead (then the output always arrives and nothing is a terminal).
struct TDriverIo {
  std::function<void(const std::string&)> Out;
  std::function<void(const std::string&)> Err;
  std::function<bool(std::string&)> ReadLine;
  // Ends Out once the last text is written: true when all of it arrived, else false with
  // the system's error number (0 when it gave none). Empty: the text always arrives.
  std::function<bool(int& error)> FinishOutput;
  bool OutputClosed = false;     // Out was closed at start: a report could only be lost
  bool InputIsTerminal = false;  // the terminal echoes the line end of an answer
  bool ShowProgress = false;     // progress lines on Err
  bool LineControls = false;     // Err takes the terminal's erase-line control (ESC [ K)
  bool CatchStopSignals = false; // a stop request (Ctrl+C, SIGTERM, ...) stops the run between two files
};

// The console's streams, made safe (SecureStandardStreams) before the program opens files.
TDriverIo ConsoleIo();

// The driver: hvsave [--compress] [--yes] [--verbose] [--dry-run] FOLDER, args[0] being
// the program's name. Every check that can refuse a folder comes before the question, and
// the question before any change: what the user may do with the folder first, then its
// drive. Runs the optimizer with a message loop on the calling thread and prints the six
// report lines. Returns the exit status (kExitDone ... kExitDriveFull of engine/runcheck.h, or 128+N
// when stopped by signal N).
int RunHvSave(const std::vector<std::string>& args, const TVolumeCheck& volumeCheck, const TDriverIo& io);

}  // namespace hv
