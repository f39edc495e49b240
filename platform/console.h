#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace hv {

// The terminal of the command-line driver. Text is UTF-8 throughout: on Windows a console
// is written with WriteConsoleW, and a redirected stream gets the UTF-8 bytes as they are.
// Called from the driver's main thread.

void WriteOutput(const std::string& text);
void WriteError(const std::string& text);
// True when the error stream is a terminal (progress is shown there only).
bool ErrorIsTerminal();
// One line typed by the user, without its line end; false at the end of input.
bool ReadLine(std::string& line);

// From now on an interrupt from the keyboard (Ctrl+C) sets interrupted instead of ending
// the process, so the driver can stop a run between two files. On Linux the signal keeps
// its default: it ends the process, and the temporary name a killed replacement may leave
// is cleaned by the next run.
void CatchInterrupt(std::atomic<bool>& interrupted);

// True when path names an existing folder (following links, as a typed path does).
bool IsFolder(const std::string& path);

// The program's own entry point, which the system's (main, wmain) calls with the command
// line as UTF-8 strings, the program's name first. Defined by each executable.
int ProgramMain(const std::vector<std::string>& args);

}  // namespace hv
