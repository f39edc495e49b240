#include "platform/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace hv {

void WriteOutput(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void WriteError(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

bool ReadLine(std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }

void CatchInterrupt(std::atomic<bool>&) {}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace hv
