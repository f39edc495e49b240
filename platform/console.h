#pragma once
#include <string>
#include <vector>

namespace hv {

// The terminal of the command-line driver. Text is UTF-8 throughout: on Windows a console
// is written with WriteConsoleW, and a redirected stream gets the UTF-8 bytes as they are.
// Called from the driver's main thread, after SecureStandardStreams (stdstreams.h).

// Standard output, kept until FinishOutput.
void WriteOutput(const std::string& text);
// Ends standard output once the last text is written: true when all of it arrived, else
// false with the system's error number in error (0 when the system gave none). A stream
// shared with another process, or a file on a network volume, may report a failure only
// when it is closed, so it is closed here.
bool FinishOutput(int& error);
void WriteError(const std::string& text);
// One line typed by the user, without its line end; false at the end of input.
bool ReadLine(std::string& line);

// The error number of a write to a standard stream that was closed at start.
int ClosedStreamError();
// The system's text for an error number of this layer (errno on Linux, a GetLastError()
// code on Windows), as CheckFolderAccess and FinishOutput give them.
std::string SystemErrorText(int error);
// True when the error of a folder that is not writable says that its volume is read-only:
// the drive check's to refuse, not the user's rights.
bool IsReadOnlyVolumeError(int error);

// The program's own entry point, which the system's (main, wmain) calls with the command
// line as UTF-8 strings, the program's name first. Defined by each executable.
int ProgramMain(const std::vector<std::string>& args);

}  // namespace hv
