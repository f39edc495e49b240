/*
 * Passes text to the standard streams and keeps the first failed write to standard output, so
 * callers can go on writing unchecked until FinishOutput, called once and last, flushes and closes
 * the stream and tells whether all of it went out.
 */
#include "platform/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace hv {

namespace {

// The first failure of a write to standard output, told by FinishOutput.
bool gOutputFailed = false;
int gOutputError = 0;

}  // namespace

void WriteOutput(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() || gOutputFailed) return;
  gOutputFailed = true;
  gOutputError = errno;
}

bool FinishOutput(int& error) {
  errno = 0;
  bool arrived = !gOutputFailed && std::fflush(stdout) == 0;
  // A failed write's error goes before the flush's; the close's counts only when both went well.
  error = gOutputFailed ? gOutputError : errno;
  const int closed = std::fclose(stdout);
  if (arrived && closed != 0) {
    arrived = false;
    error = errno;
  }
  return arrived;
}

void WriteError(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

bool ReadLine(std::string& line) { return static_cast<bool>(std::getline(std::cin, line)); }

int ClosedStreamError() { return EBADF; }

std::string SystemErrorText(int error) { return std::strerror(error); }

bool IsReadOnlyVolumeError(int error) { return error == EROFS; }

}  // namespace hv
