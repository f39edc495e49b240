#pragma once

namespace hv {

// The three standard streams of a command-line program, made safe before it opens files.
// A stream that was closed at start would otherwise receive the number of the first file
// opened later, so that a message or the report would be written into that file.
struct TStdStreams {
  bool OutputClosed = false;  // standard output was closed at start (now /dev/null)
};

// Opens /dev/null on each of the standard streams that is closed, and makes a write to a
// closed pipe fail with EPIPE instead of ending the process. Call first, from main.
TStdStreams SecureStandardStreams();

// True when the descriptor is a terminal.
bool IsTerminal(int fd);

}  // namespace hv
