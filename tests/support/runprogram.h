#pragma once
#include <string>
#include <vector>

namespace hvtest {

// Runs a program with arguments (no shell) and its standard input empty; returns its exit
// status, -1 when it could not be started. Standard output and error go to output when it
// is given (both, in the order written), and nowhere otherwise.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// The same with the command line as typed, which the program's C runtime splits into
// arguments. Defined on Windows only, where a program gets one line, not its arguments.
int RunCommandLine(const std::string& commandLine, std::string* output = nullptr);

}  // namespace hvtest
