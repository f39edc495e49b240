#pragma once

namespace hv {

// The three standard streams of a command-line program, made safe before it opens files.
// On Linux a stream that was closed at start would otherwise receive the number of the
// first file opened later, so that a message or the report would be written into that
// file.
struct TStdStreams {
  bool OutputClosed = false;  // standard output was closed at start
  // Standard error takes the terminal's line controls (ESC [ K): a terminal on Linux, a
  // console with virtual-terminal processing on Windows (which a legacy console refuses).
  bool ErrorTakesLineControls = false;
};

// Linux: opens /dev/null on each of the standard streams that is closed, and makes a write
// to a closed pipe fail with EPIPE instead of ending the process. Windows: finds which
// standard handles are missing, and lets a console error stream take the terminal's line
// controls. Call first, from the program's entry.
TStdStreams SecureStandardStreams();

// True when the standard stream fd (0 input, 1 output, 2 error) is a terminal (a console).
bool IsTerminal(int fd);

}  // namespace hv
